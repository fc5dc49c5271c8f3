#include "ZVJobVerdictNotes.h"

#include "ZVRootNotes.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kUnbelievedPrefix = "unbelieved-";

// What an unbelieved note holds: its job's time again, so that the note is
// never empty (ZVRootNotes.h removes empty notes a day old).
std::string unbelievedNoteText(std::int64_t created)
{
    return std::to_string(created) + "\n";
}

ZVScopedFd openVerdictNote(std::string const& folder, std::string const& name, ZVNoteOpening opening)
{
    if (::geteuid() != 0)
        return {};
    std::string_view why;
    ZVScopedFd const notes = zvOpenNotesFolder(folder, why);
    return notes ? zvOpenNote(notes.get(), name, opening) : ZVScopedFd();
}

constexpr auto kLargestId = static_cast<unsigned long long>(std::numeric_limits<unsigned long>::max());

struct UnbelievedJob
{
    unsigned long id = 0;
    std::int64_t created = 0;
};

// A time as a note writes it.
std::optional<std::int64_t> noteTime(std::string_view text)
{
    std::optional<unsigned long long> const time = zvNoteNumber(text, kLargestNoteTime);
    return time ? std::optional(static_cast<std::int64_t>(*time)) : std::nullopt;
}

// The time an earlier version's note ("unbelieved-<id>") holds: nothing
// for one that holds none ("-"), which could match any later job of its id.
std::optional<std::int64_t> legacyNoteTime(int notes, char const* name)
{
    ZVScopedFd const note = zvOpenNote(notes, name, ZVNoteOpening::kExistingOnly);
    std::string text;
    if (!note || !zvReadNote(note.get(), text) || !text.ends_with('\n'))
        return std::nullopt;
    return noteTime(std::string_view(text).substr(0, text.size() - 1));
}

// The job an unbelieved note names: by its name, as zvUnbelievedJobFileName
// writes it, or an earlier version's by its id and the time it holds.
std::optional<UnbelievedJob> unbelievedJobOf(int notes, std::string_view name)
{
    std::string_view const job = name.substr(kUnbelievedPrefix.size());
    std::size_t const dash = job.find('-');
    std::optional<unsigned long long> const id = zvNoteNumber(job.substr(0, dash), kLargestId);
    std::optional<std::int64_t> const created = dash == std::string_view::npos
                                                    ? legacyNoteTime(notes, std::string(name).c_str())
                                                    : noteTime(job.substr(dash + 1));
    if (!id || !created)
        return std::nullopt;
    return UnbelievedJob{static_cast<unsigned long>(*id), *created};
}

// A note of the folder open as notes, not asked about for the age: its
// job; a note that names none is removed.
std::optional<UnbelievedJob> dueNote(int notes, char const* name, std::time_t asked)
{
    struct stat info
    {
    };
    if (::fstatat(notes, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) || info.st_mtime >= asked)
        return std::nullopt;
    std::optional<UnbelievedJob> const job = unbelievedJobOf(notes, name);
    if (!job)
        ::unlinkat(notes, name, 0);
    return job;
}

} // namespace

std::string zvUnbelievedJobFileName(unsigned long cupsJobId, std::int64_t created)
{
    return std::string(kUnbelievedPrefix) + std::to_string(cupsJobId) + "-" + std::to_string(created);
}

bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    if (cupsJobId == 0 || created <= 0)
        return false;
    ZVScopedFd const note =
        openVerdictNote(folder, zvUnbelievedJobFileName(cupsJobId, created), ZVNoteOpening::kMakeWhenMissing);
    return note && zvRewriteNote(note.get(), unbelievedNoteText(created));
}

bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    if (cupsJobId == 0 || created <= 0 || ::geteuid() != 0)
        return false;
    std::string_view why;
    ZVScopedFd const notes = zvOpenNotesFolder(folder, why);
    std::string const legacy = std::string(kUnbelievedPrefix) + std::to_string(cupsJobId);
    return notes && (zvOpenNote(notes.get(), zvUnbelievedJobFileName(cupsJobId, created), ZVNoteOpening::kExistingOnly)
                         .valid() ||
                     legacyNoteTime(notes.get(), legacy.c_str()) == created);
}

void zvForgetGoneUnbelievedJobs(std::string const& folder, ZVJobStatusQuestion const& ask)
{
    if (::geteuid() != 0)
        return;
    std::string_view why;
    ZVScopedFd const notes = zvOpenNotesFolder(folder, why);
    if (!notes)
        return;
    std::time_t const asked = std::time(nullptr) - kUnbelievedNoteAskedAge;
    std::vector<std::string> names;
    std::vector<UnbelievedJob> jobs;
    // Only names are read on the way: the folder holds the jobs in flight
    // and those cupsd keeps held.
    zvEachNoteName(notes.get(), [&](char const* name) {
        std::optional<UnbelievedJob> const job =
            std::string_view(name).starts_with(kUnbelievedPrefix) ? dueNote(notes.get(), name, asked) : std::nullopt;
        if (job) {
            names.emplace_back(name);
            jobs.push_back(*job);
        }
        return jobs.size() < kUnbelievedNotesAskedPerRun;
    });
    if (jobs.empty())
        return;
    std::vector<unsigned long> ids(jobs.size());
    std::ranges::transform(jobs, ids.begin(), &UnbelievedJob::id);
    std::vector<ZVJobStatus> const told = ask(ids);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (i < told.size() && told[i].PresenceOf(jobs[i].created) == ZVJobPresence::kGone)
            ::unlinkat(notes.get(), names[i].c_str(), 0);
        else
            ::utimensat(notes.get(), names[i].c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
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
