#include "ZVJobVerdictNotes.h"

#include "ZVDeliveredJobNote.h"
#include "ZVRootNoteBound.h"
#include "ZVRootNotes.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the notes of held jobs lie: a folder of their own, so that a run
// looks at them without listing every job's notes. An earlier version kept
// them in the notes folder itself, as "unbelieved-<id>".
constexpr char kUnbelievedFolder[] = "unbelieved";
constexpr std::string_view kLegacyPrefix = "unbelieved-";

// What an unbelieved note holds: its job's time again, so that the note is
// never empty (ZVRootNotes.h removes empty notes a day old).
std::string unbelievedNoteText(std::int64_t created)
{
    return std::to_string(created) + "\n";
}

ZVScopedFd openVerdictNote(std::string const& folder, std::string const& name, ZVNoteOpening opening)
{
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    return notes ? zvOpenNote(notes.get(), name, opening) : ZVScopedFd();
}

constexpr auto kLargestId = static_cast<unsigned long long>(std::numeric_limits<unsigned long>::max());

struct NotedJob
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

// The job a note names, by its name in its folder ("<id>-<time>"), or an earlier version's in the notes folder by its
// id
// ("unbelieved-<id>") and the time it holds.
std::optional<NotedJob> notedJobOf(int folder, char const* name)
{
    std::string_view job = name;
    bool const legacy = job.starts_with(kLegacyPrefix);
    if (legacy)
        job.remove_prefix(kLegacyPrefix.size());
    std::size_t const dash = job.find('-');
    if (legacy != (dash == std::string_view::npos))
        return std::nullopt;
    std::optional<unsigned long long> const id = zvNoteNumber(job.substr(0, dash), kLargestId);
    std::optional<std::int64_t> const created = legacy ? legacyNoteTime(folder, name) : noteTime(job.substr(dash + 1));
    if (!id || !created)
        return std::nullopt;
    return NotedJob{static_cast<unsigned long>(*id), *created};
}

// A note of the folder, not asked about for the age: its job; a note that
// names none is removed.
std::optional<NotedJob> dueNote(int folder, char const* name, std::time_t asked)
{
    struct stat info
    {
    };
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) || info.st_mtime >= asked)
        return std::nullopt;
    std::optional<NotedJob> const job = notedJobOf(folder, name);
    if (!job)
        ::unlinkat(folder, name, 0);
    return job;
}

} // namespace

std::string zvJobNoteName(unsigned long cupsJobId, std::int64_t created)
{
    return std::to_string(cupsJobId) + "-" + std::to_string(created);
}

std::string zvUnbelievedJobFileName(unsigned long cupsJobId, std::int64_t created)
{
    return std::string(kUnbelievedFolder) + "/" + zvJobNoteName(cupsJobId, created);
}

bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    if (cupsJobId == 0 || created <= 0)
        return false;
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    ZVScopedFd const held =
        notes ? zvOpenNotesSubfolder(notes.get(), kUnbelievedFolder, ZVNoteOpening::kMakeWhenMissing) : ZVScopedFd();
    ZVScopedFd const note = held ? zvOpenNote(held.get(), zvJobNoteName(cupsJobId, created)) : ZVScopedFd();
    return note && zvRewriteNote(note.get(), unbelievedNoteText(created));
}

bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    if (cupsJobId == 0 || created <= 0)
        return false;
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    if (!notes)
        return false;
    ZVScopedFd const held = zvOpenNotesSubfolder(notes.get(), kUnbelievedFolder, ZVNoteOpening::kExistingOnly);
    std::string const legacy = std::string(kLegacyPrefix) + std::to_string(cupsJobId);
    return (held && zvOpenNote(held.get(), zvJobNoteName(cupsJobId, created), ZVNoteOpening::kExistingOnly)) ||
           legacyNoteTime(notes.get(), legacy.c_str()) == created;
}

namespace {

// A note that a run may ask cupsd about: the folder it lies in, its name
// and its job.
struct DueNote
{
    int folder = -1;
    std::string name;
    NotedJob job;
};

// A folder of job notes, and the note of the notes folder that keeps the
// name its sweep looked at last.
struct JobFolder
{
    int folder = -1;
    char const* turn = nullptr;
};

// The notes not asked about for the age, up to kJobNotesAskedPerRun: an
// earlier version's among the first kOldNotesLookedAt files of the notes
// folder, as its other notes are looked at, then those of the folders of
// job notes (held jobs', delivered jobs'), which hold nothing else, of
// kOldNotesLookedAt each looked at in turn: a run pays the same however
// many notes wait.
std::vector<DueNote> dueNotes(int notes, std::initializer_list<JobFolder> jobFolders)
{
    std::time_t const asked = std::time(nullptr) - kJobNoteAskedAge;
    std::vector<DueNote> due;
    auto const take = [&](int folder, char const* name) {
        if (std::optional<NotedJob> const job = dueNote(folder, name, asked))
            due.push_back({folder, name, *job});
        return due.size() < kJobNotesAskedPerRun;
    };
    int looked = 0;
    zvEachNoteName(notes, [&](char const* name) {
        return (!std::string_view(name).starts_with(kLegacyPrefix) || take(notes, name)) &&
               ++looked < kOldNotesLookedAt;
    });
    for (auto const& [folder, turn] : jobFolders) {
        if (folder < 0 || due.size() == kJobNotesAskedPerRun)
            continue;
        for (std::string const& name : zvNoteNamesInTurn(folder, "", notes, turn, kOldNotesLookedAt)) {
            if (!take(folder, name.c_str()))
                break;
        }
    }
    return due;
}

// The oldest held jobs' notes beyond their limit, a few at most: cupsd's
// word alone lets one go (ZVRootNoteBound.h).
std::vector<DueNote> heldNotesBeyondLimit(int held)
{
    std::vector<DueNote> beyond;
    for (std::string& name : zvNotesBeyondLimit(held, zvNoteNames(held, ""), ZVRootNoteKind::kHeldJob)) {
        if (beyond.size() == kOldNotesLookedAt)
            break;
        if (std::optional<NotedJob> const job = notedJobOf(held, name.c_str()))
            beyond.push_back({held, std::move(name), *job});
        else
            ::unlinkat(held, name.c_str(), 0);
    }
    return beyond;
}

// Asks cupsd about the notes' jobs in one question: removes each whose job
// it no longer keeps (once: a note may be asked about twice), and touches
// the others.
void forgetGone(std::vector<DueNote> const& due, ZVJobStatusQuestion const& ask)
{
    if (due.empty())
        return;
    std::vector<unsigned long> ids(due.size());
    std::ranges::transform(due, ids.begin(), [](DueNote const& note) { return note.job.id; });
    std::vector<ZVJobStatus> const told = ask(ids);
    for (std::size_t i = 0; i < due.size(); ++i) {
        if (i < told.size() && told[i].PresenceOf(due[i].job.created) == ZVJobPresence::kGone)
            ::unlinkat(due[i].folder, due[i].name.c_str(), 0);
        else
            ::utimensat(due[i].folder, due[i].name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace

void zvForgetGoneJobNotes(std::string const& folder, ZVJobStatusQuestion const& ask)
{
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    if (!notes)
        return;
    ZVScopedFd const held = zvOpenNotesSubfolder(notes.get(), kUnbelievedFolder, ZVNoteOpening::kExistingOnly);
    ZVScopedFd const delivered = zvOpenNotesSubfolder(notes.get(), kDeliveredFolder, ZVNoteOpening::kExistingOnly);
    std::vector<DueNote> asked = held ? heldNotesBeyondLimit(held.get()) : std::vector<DueNote>();
    std::ranges::move(dueNotes(notes.get(), {{held ? held.get() : -1, "held-next"},
                                             {delivered ? delivered.get() : -1, "delivered-next"}}),
                      std::back_inserter(asked));
    forgetGone(asked, ask);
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
