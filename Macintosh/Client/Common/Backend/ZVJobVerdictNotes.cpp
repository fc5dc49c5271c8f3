#include "ZVJobVerdictNotes.h"

#include "ZVRootNotes.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What a note holds: cupsd's time-at-creation, or this when it was not said.
constexpr std::string_view kUnbelievedTimeUnknown = "-";

std::string unbelievedNoteText(std::optional<std::int64_t> created)
{
    return (created ? std::to_string(*created) : std::string(kUnbelievedTimeUnknown)) + "\n";
}

// Nothing but a time that unbelievedNoteText writes: any other note is the
// note of a time not known.
std::optional<std::int64_t> unbelievedNoteTime(std::string const& text)
{
    std::vector<std::string_view> const lines = zvNoteLines(text);
    if (lines.size() != 1)
        return std::nullopt;
    std::optional<unsigned long long> const created =
        zvNoteNumber(lines[0], static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()));
    if (!created || unbelievedNoteText(static_cast<std::int64_t>(*created)) != text)
        return std::nullopt;
    return static_cast<std::int64_t>(*created);
}

ZVScopedFd openVerdictNote(std::string const& folder, std::string const& name, ZVNoteOpening opening)
{
    if (::geteuid() != 0)
        return {};
    std::string_view why;
    ZVScopedFd const notes = zvOpenNotesFolder(folder, why);
    return notes ? zvOpenNote(notes.get(), name, opening) : ZVScopedFd();
}

} // namespace

std::string zvUnbelievedJobFileName(unsigned long cupsJobId)
{
    return "unbelieved-" + std::to_string(cupsJobId);
}

bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created)
{
    if (cupsJobId == 0)
        return false;
    ZVScopedFd const note =
        openVerdictNote(folder, zvUnbelievedJobFileName(cupsJobId), ZVNoteOpening::kMakeWhenMissing);
    return note && zvRewriteNote(note.get(), unbelievedNoteText(created));
}

bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created)
{
    if (cupsJobId == 0)
        return false;
    ZVScopedFd const note = openVerdictNote(folder, zvUnbelievedJobFileName(cupsJobId), ZVNoteOpening::kExistingOnly);
    std::string text;
    if (!note || !zvReadNote(note.get(), text))
        return false;
    std::optional<std::int64_t> const noted = unbelievedNoteTime(text);
    return !noted || !created || *noted == *created;
}

std::string zvBelievedJobFileName(unsigned long cupsJobId, std::int64_t created)
{
    return "believed-" + std::to_string(cupsJobId) + "-" + std::to_string(created);
}

bool zvNoteBelievedJob(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    if (cupsJobId == 0)
        return false;
    ZVScopedFd const note =
        openVerdictNote(folder, zvBelievedJobFileName(cupsJobId, created), ZVNoteOpening::kMakeWhenMissing);
    // Touched, so that the day the empty note lasts runs from this run.
    return note && ::futimens(note.get(), nullptr) == 0;
}

bool zvWasJobBelieved(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    return cupsJobId != 0 &&
           openVerdictNote(folder, zvBelievedJobFileName(cupsJobId, created), ZVNoteOpening::kExistingOnly).valid();
}
