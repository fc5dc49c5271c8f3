/*
 * Keeps one small file per CUPS job recording which server job a run submitted, and at which
 * server. The file name comes from the job's UUID, accepted only when well formed, so it holds
 * only hex digits and hyphens. note writes "server LF id LF" atomically, earlier reads it back
 * through zvTransParseAttemptNote and returns the id only for the same server, and forget deletes
 * the file.
 */
#include "ZVTransAttempt.h"

#include "ZVAtomicFile.h"
#include "ZVSmallFile.h"

#include <cctype>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view kUUIDOption = "job-uuid=urn:uuid:";
constexpr std::size_t kUUIDLength = 36;
constexpr std::size_t kNoteLimit = 4096;

bool isUUID(std::string_view text)
{
    if (text.size() != kUUIDLength)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        char const c = text[i];
        // Hyphens must sit at 8, 13, 18 and 23; every other place takes only 0-9 or a-f, so
        // upper-case hex is refused.
        if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::pair<std::string, unsigned>> zvTransParseAttemptNote(std::string const& text)
{
    std::size_t const first = text.find('\n');
    if (first == std::string::npos || first == 0 || text.empty() || text.back() != '\n')
        return std::nullopt;
    // Takes the text after the first LF, without the final LF: for "srv\n42\n", first is 3 and
    // this takes 2 characters from 4, giving "42".
    std::string const number = text.substr(first + 1, text.size() - first - 2);
    // At most ten digits keep value below 10^10, so the loop cannot overflow before the range
    // check.
    if (number.empty() || number.size() > 10 || number[0] == '0')
        return std::nullopt;
    unsigned long long value = 0;
    for (char const c : number) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFULL)
        return std::nullopt;
    return std::make_pair(text.substr(0, first), static_cast<unsigned>(value));
}

std::string zvTransJobUUID(char const* options)
{
    if (options == nullptr)
        return {};
    std::string_view const text(options);
    for (std::size_t at = text.find(kUUIDOption); at != std::string_view::npos; at = text.find(kUUIDOption, at + 1)) {
        // The option counts only at the start or after a space, so "myjob-uuid=..." is skipped and
        // the search goes on.
        if (at != 0 && text[at - 1] != ' ')
            continue;
        std::string_view const value = text.substr(at + kUUIDOption.size(), kUUIDLength);
        std::size_t const end = at + kUUIDOption.size() + kUUIDLength;
        if (isUUID(value) && (end == text.size() || text[end] == ' '))
            return std::string(value);
    }
    return {};
}

ZVTransAttempt::ZVTransAttempt(char const* options, char const* cacheFolder)
{
    std::string const uuid = zvTransJobUUID(options);
    // Only an absolute folder gets a path; with an empty path every member does nothing.
    if (!uuid.empty() && cacheFolder != nullptr && *cacheFolder == '/')
        m_path = std::string(cacheFolder) + "/zvtrans-job-" + uuid;
}

std::optional<unsigned> ZVTransAttempt::earlier(std::string const& server) const
{
    std::string text;
    if (m_path.empty() || zvReadSmallFile(m_path, kNoteLimit, ZVFileLinks::kRefuse, text) != ZVSmallFileRead::kRead)
        return std::nullopt;
    auto const note = zvTransParseAttemptNote(text);
    if (!note || note->first != server)
        return std::nullopt;
    return note->second;
}

bool ZVTransAttempt::note(std::string const& server, unsigned jobId) const
{
    // An empty server, or one holding LF, would not parse back, since the reader splits at the
    // first LF and rejects an empty name.
    if (m_path.empty() || server.empty() || server.find('\n') != std::string::npos)
        return false;
    return zvWriteFileAtomically(m_path, server + "\n" + std::to_string(jobId) + "\n", 0600);
}

void ZVTransAttempt::forget() const
{
    // The unlink's result is not checked.
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}
