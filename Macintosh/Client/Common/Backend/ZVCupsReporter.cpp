/*
 * Writes a CUPS backend's status and discovery lines and maps results to exit statuses. Each
 * public writer puts a fixed prefix before the caller's text and hands it to WriteLine. WriteLine
 * turns line breaks into blanks, cuts the line to the limit, and writes and flushes it in one
 * call. The constructor makes the status stream unbuffered.
 */
#include "ZVCupsReporter.h"

#include <string>

namespace {

// Backs off from cut to the start of the UTF-8 character it falls in.
std::size_t characterBoundary(std::string const& text, std::size_t cut)
{
    // UTF-8 continuation bytes start with the bits 10; backing off past them lands on a lead byte.
    // A cut on the third byte of a three-byte character moves back two.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

ZVCupsReporter::ZVCupsReporter(std::FILE* status, std::FILE* discovery) : m_status(status), m_discovery(discovery)
{
    std::setvbuf(m_status, nullptr, _IONBF, 0);
}

void ZVCupsReporter::Info(std::string_view text) const
{
    WriteLine(m_status, "INFO: ", text);
}

void ZVCupsReporter::Warning(std::string_view text) const
{
    WriteLine(m_status, "WARNING: ", text);
}

void ZVCupsReporter::Error(std::string_view text) const
{
    WriteLine(m_status, "ERROR: ", text);
}

void ZVCupsReporter::State(std::string_view change) const
{
    WriteLine(m_status, "STATE: ", change);
}

void ZVCupsReporter::Usage(std::string_view program) const
{
    WriteLine(m_status, "Usage: ", program, " job-id user title copies options [file]");
}

void ZVCupsReporter::Discovery(std::string_view scheme, std::string_view makeAndModel, std::string_view info) const
{
    std::string text(scheme);
    text.append(" \"").append(makeAndModel).append("\" \"").append(info).append("\"");
    // Discovery("zvtrans", "M", "D") writes: network zvtrans "M" "D".
    WriteLine(m_discovery, "network ", text);
}

bool zvRunEndsTheJob(int exitStatus, bool terminated)
{
    // Exit 0 or 5 ends the job, unless SIGTERM ended the run; 6, say, does not.
    return !terminated && (exitStatus == kZVCupsExitOK || exitStatus == kZVCupsExitCancelJob);
}

int ZVCupsReporter::ExitStatus(long result)
{
    // Any result outside 0 to 7 gives kZVCupsExitFailed, e.g. 255 and -1 both give 1.
    return result >= kZVCupsExitOK && result <= kZVCupsExitRetryCurrent ? static_cast<int>(result) : kZVCupsExitFailed;
}

void ZVCupsReporter::WriteLine(std::FILE* stream, std::string_view prefix, std::string_view text,
                               std::string_view suffix)
{
    std::string line(prefix);
    line.append(text).append(suffix);
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // Cutting at kMaxLineBytes - 1 leaves room for the newline, so a 2000-byte line leaves as at
    // most 1023 bytes plus "\n".
    if (line.size() > kMaxLineBytes - 1)
        line.resize(characterBoundary(line, kMaxLineBytes - 1));
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
