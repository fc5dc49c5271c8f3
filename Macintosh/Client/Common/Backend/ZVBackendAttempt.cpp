#include "ZVBackendAttempt.h"

#include "ZVAtomicFile.h"
#include "ZVSmallFile.h"

#include <cctype>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kUUIDOption = "job-uuid=urn:uuid:";
constexpr std::size_t kUUIDLength = 36;
constexpr std::size_t kNoteLimit = 4096;
constexpr std::string_view kNoteInfix = "-attempt-";
// The longest file name the file systems take (NAME_MAX).
constexpr std::size_t kFileNameLimit = 255;
constexpr std::size_t kNoteLines = 6;

bool isUUID(std::string_view text)
{
    if (text.size() != kUUIDLength)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        char const c = text[i];
        if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A field of a note's line: some text, but no line end.
bool isLineField(std::string_view text)
{
    return !text.empty() && text.find('\n') == std::string_view::npos;
}

// A decimal number from 1 to 2^32 - 1 without leading zeros.
std::optional<unsigned> canonicalNumber(std::string_view text)
{
    if (text.empty() || text.size() > 10 || text[0] == '0')
        return std::nullopt;
    unsigned long long value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFULL)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

bool isNoteable(ZVBackendCupsJob const& job)
{
    return isLineField(job.queue) && canonicalNumber(job.id).has_value() && isLineField(job.user) && isUUID(job.uuid);
}

bool isPlainNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool isPlainProgramName(std::string_view program)
{
    if (program.empty())
        return false;
    for (char const c : program) {
        if (c == '.' || !isPlainNameByte(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

ZVBackendCupsJob zvBackendCupsJob(char const* id, char const* user, char const* options, char const* queue)
{
    auto const text = [](char const* value) { return std::string(value != nullptr ? value : ""); };
    return {text(queue), text(id), text(user), zvBackendJobUUID(options)};
}

std::string zvBackendAttemptFileName(std::string_view program, ZVBackendCupsJob const& job)
{
    if (!isNoteable(job) || !isPlainProgramName(program))
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name(program);
    name += kNoteInfix;
    for (char const c : job.queue) {
        auto const byte = static_cast<unsigned char>(c);
        if (isPlainNameByte(byte))
            name += c;
        else
            name.append({'%', kHex[byte >> 4], kHex[byte & 0x0F]});
    }
    name.append("-").append(job.id);
    return name.size() <= kFileNameLimit ? name : std::string();
}

std::string zvBackendAttemptNoteText(ZVBackendAttemptNote const& note)
{
    if (!isLineField(note.server) || note.serverJobId == 0 || !isNoteable(note.job))
        return {};
    std::string text;
    for (std::string const& field :
         {note.server, std::to_string(note.serverJobId), note.job.queue, note.job.id, note.job.user, note.job.uuid})
        text.append(field).append("\n");
    // A note too long to be read back would be no note.
    return text.size() <= kNoteLimit ? text : std::string();
}

std::optional<ZVBackendAttemptNote> zvParseBackendAttemptNote(std::string const& text)
{
    std::vector<std::string_view> const lines = splitLines(text);
    if (lines.size() != kNoteLines)
        return std::nullopt;
    std::optional<unsigned> const serverJobId = canonicalNumber(lines[1]);
    if (!serverJobId)
        return std::nullopt;
    ZVBackendAttemptNote note{
        std::string(lines[0]),
        *serverJobId,
        {std::string(lines[2]), std::string(lines[3]), std::string(lines[4]), std::string(lines[5])}};
    // Only what a run could have written: every field checked as it was
    // when written, and nothing after the last line.
    if (zvBackendAttemptNoteText(note) != text)
        return std::nullopt;
    return note;
}

std::string zvBackendJobUUID(char const* options)
{
    if (options == nullptr)
        return {};
    std::string_view const text(options);
    for (std::size_t at = text.find(kUUIDOption); at != std::string_view::npos; at = text.find(kUUIDOption, at + 1)) {
        if (at != 0 && text[at - 1] != ' ')
            continue;
        std::string_view const value = text.substr(at + kUUIDOption.size(), kUUIDLength);
        std::size_t const end = at + kUUIDOption.size() + kUUIDLength;
        if (isUUID(value) && (end == text.size() || text[end] == ' '))
            return std::string(value);
    }
    return {};
}

ZVBackendAttempt::ZVBackendAttempt(std::string_view program, ZVBackendCupsJob job, char const* cacheFolder)
    : m_job(std::move(job))
{
    std::string const name = zvBackendAttemptFileName(program, m_job);
    if (!name.empty() && cacheFolder != nullptr && *cacheFolder == '/')
        m_path = std::string(cacheFolder) + "/" + name;
}

std::optional<unsigned> ZVBackendAttempt::earlier(std::string const& server) const
{
    std::string text;
    if (m_path.empty() || zvReadSmallFile(m_path, kNoteLimit, ZVFileLinks::kRefuse, text) != ZVSmallFileRead::kRead)
        return std::nullopt;
    // A note that does not parse, or that another job left under this name
    // (a CUPS job id given again after cupsd lost its job history), is no
    // earlier run of this job: this run's note replaces it.
    auto const note = zvParseBackendAttemptNote(text);
    if (!note || note->job != m_job || note->server != server)
        return std::nullopt;
    return note->serverJobId;
}

bool ZVBackendAttempt::note(std::string const& server, unsigned jobId) const
{
    if (m_path.empty())
        return false;
    std::string const text = zvBackendAttemptNoteText({server, jobId, m_job});
    return !text.empty() && zvWriteFileAtomically(m_path, text, 0600);
}

void ZVBackendAttempt::forget() const
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}
