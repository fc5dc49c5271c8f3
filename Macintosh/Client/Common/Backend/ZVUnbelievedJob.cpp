/*
 * Records, and later checks, that a CUPS job was held as not believed, as one file per job id in
 * the backends' notes folder. zvNoteUnbelievedJob truncates the note and writes cupsd's creation
 * time or "-", each followed by a newline. zvWasJobUnbelieved reads a bounded amount of the note
 * back and compares the times. Both return false for job id 0 or a non-root effective user.
 */
#include "ZVUnbelievedJob.h"

#include "ZVBackendAttempt.h"
#include "ZVFdIO.h"

#include <charconv>
#include <string_view>
#include <unistd.h>

namespace {

// What a note holds: cupsd's time-at-creation, or this when it was not said.
constexpr std::string_view kUnbelievedTimeUnknown = "-";
// A written note is at most a signed 64-bit number and a newline, which is well under this many
// bytes.
constexpr std::size_t kUnbelievedNoteLimit = 64;

std::string unbelievedNoteText(std::optional<std::int64_t> created)
{
    return (created ? std::to_string(*created) : std::string(kUnbelievedTimeUnknown)) + "\n";
}

// Nothing but what unbelievedNoteText writes: an unreadable note is the note of a time
// not known.
std::optional<std::int64_t> unbelievedNoteTime(std::string_view text)
{
    std::int64_t created = 0;
    std::string_view const line = text.substr(0, text.find('\n'));
    auto const [end, error] = std::from_chars(line.data(), line.data() + line.size(), created);
    // Writing the value back out and comparing it rejects "0042\n", "42", "42\nx" and "-\n"; each
    // is treated as an unknown time.
    if (error != std::errc() || end != line.data() + line.size() || unbelievedNoteText(created) != text)
        return std::nullopt;
    return created;
}

ZVScopedFd openUnbelievedNotes(std::string const& folder)
{
    // The reason for a failure is discarded; callers see only an empty descriptor.
    std::string_view why;
    return zvOpenBackendNotesFolder(folder, why);
}

} // namespace

std::string zvUnbelievedJobFileName(unsigned long cupsJobId)
{
    return "unbelieved-" + std::to_string(cupsJobId);
}

bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created)
{
    if (cupsJobId == 0 || ::geteuid() != 0)
        return false;
    ZVScopedFd const notes = openUnbelievedNotes(folder);
    ZVScopedFd const note =
        notes ? zvOpenBackendNoteFile(notes.get(), zvUnbelievedJobFileName(cupsJobId)) : ZVScopedFd();
    std::string const text = unbelievedNoteText(created);
    // Truncating first keeps the tail of an older, longer note from following the new text, which
    // would make it read back as an unknown time.
    return note && ::ftruncate(note.get(), 0) == 0 && zvWriteAll(note.get(), text);
}

bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created)
{
    if (cupsJobId == 0 || ::geteuid() != 0)
        return false;
    ZVScopedFd const notes = openUnbelievedNotes(folder);
    ZVScopedFd const note =
        notes ? zvOpenBackendNoteFile(notes.get(), zvUnbelievedJobFileName(cupsJobId), ZVNoteOpening::kExistingOnly)
              : ZVScopedFd();
    std::string text;
    // A missing or unreadable note means the job was not held before.
    if (!note || !zvReadToEnd(note.get(), kUnbelievedNoteLimit, text))
        return false;
    std::optional<std::int64_t> const noted = unbelievedNoteTime(text);
    // Only two known, differing times clear the job; an unknown time on either side counts as the
    // same job.
    return !noted || !created || *noted == *created;
}
