#include "ZVRootNoteStore.h"

#include "ZVJobVerdictNotes.h"
#include "ZVRootNoteBound.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a kind that a run trims lies: a folder of the notes folder of its
// own (none: the notes folder itself), and how its notes' names begin. A
// held job's note goes only on cupsd's word, in the sweep
// (zvForgetGoneJobNotes), never to make room.
struct KindPlace
{
    ZVRootNoteKind kind;
    char const* folder;
    char const* prefix;
};

constexpr std::array kPlaces{
    KindPlace{ZVRootNoteKind::kDeliveredJob, kDeliveredFolder, ""},
    KindPlace{ZVRootNoteKind::kDestinationSettings, nullptr, kSettingsPrefix},
    KindPlace{ZVRootNoteKind::kOutlivedMark, kOutlivedFolder, ""},
};

KindPlace const& placeOf(ZVRootNoteKind kind)
{
    return *std::ranges::find(kPlaces, kind, &KindPlace::kind);
}

bool holdsNote(int folder, std::string const& name)
{
    struct stat info
    {
    };
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The oldest notes of the kind beyond its limit go, less room for the
// note `name` when it is not there yet (none named: within the limit); a
// mark goes with the note it marks.
void makeRoom(int notes, ZVRootNoteKind kind, std::string const& name = {})
{
    KindPlace const& place = placeOf(kind);
    ZVScopedFd const own =
        place.folder ? zvOpenNotesSubfolder(notes, place.folder, ZVNoteOpening::kExistingOnly) : ZVScopedFd();
    int const folder = place.folder ? own.get() : notes;
    if (folder < 0 || (!name.empty() && holdsNote(folder, name)))
        return;
    for (std::string const& gone : zvRemoveNotesBeyondLimit(folder, place.prefix, kind, name.empty() ? 0 : 1)) {
        if (kind == ZVRootNoteKind::kOutlivedMark)
            ::unlinkat(notes, gone.c_str(), 0);
    }
}

// makeRoom in the notes folder, when it is root's alone.
void makeRoomIn(std::string const& folder, ZVRootNoteKind kind, std::string const& name = {})
{
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    if (notes)
        makeRoom(notes.get(), kind, name);
}

} // namespace

std::string ZVRootNoteStore::folder() const
{
    return m_folder.empty() ? zvBackendAttemptFolder() : m_folder;
}

std::optional<std::int64_t> ZVRootNoteStore::seeDestinationSettings(ZVDestinationKind kind, std::string_view name,
                                                                    ZVDestinationSettings const& settings,
                                                                    std::int64_t schedulerStarted) const
{
    std::string const notes = folder();
    if (std::string const file = zvDestinationSettingsFileName(kind, name); !file.empty())
        makeRoomIn(notes, ZVRootNoteKind::kDestinationSettings, file);
    return zvSeeDestinationSettings(notes, kind, name, settings, schedulerStarted);
}

bool ZVRootNoteStore::confirmDestinationSettings(std::string_view name, ZVDestinationSettings const& settings) const
{
    std::string const notes = folder();
    for (ZVDestinationKind const kind : {ZVDestinationKind::kPrinter, ZVDestinationKind::kClass}) {
        if (std::string const file = zvDestinationSettingsFileName(kind, name); !file.empty())
            makeRoomIn(notes, ZVRootNoteKind::kDestinationSettings, file);
    }
    return zvConfirmDestinationSettings(notes, name, settings);
}

bool ZVRootNoteStore::wasJobUnbelieved(unsigned long cupsJobId, std::int64_t created) const
{
    return zvWasJobUnbelieved(folder(), cupsJobId, created);
}

bool ZVRootNoteStore::wasJobBelieved(unsigned long cupsJobId, std::int64_t created) const
{
    return zvWasJobBelieved(folder(), cupsJobId, created);
}

bool ZVRootNoteStore::noteUnbelievedJob(unsigned long cupsJobId, std::int64_t created) const
{
    return zvNoteUnbelievedJob(folder(), cupsJobId, created);
}

bool ZVRootNoteStore::noteBelievedJob(unsigned long cupsJobId, std::int64_t created)
{
    bool const noted = zvNoteBelievedJob(folder(), cupsJobId, created);
    m_believedNote = noted ? zvBelievedJobFileName(cupsJobId, created) : std::string();
    return noted;
}

void ZVRootNoteStore::sweep(ZVJobStatusQuestion const& ask) const
{
    zvForgetGoneJobNotes(folder(), ask);
}

ZVDeliveredJobNote ZVRootNoteStore::openDelivered(unsigned long cupsJobId, std::int64_t created) const
{
    std::string const notes = folder();
    // A job without its id or time keeps no note, and makes no room.
    if (cupsJobId != 0 && created > 0)
        makeRoomIn(notes, ZVRootNoteKind::kDeliveredJob, zvJobNoteName(cupsJobId, created));
    return ZVDeliveredJobNote(notes, cupsJobId, created);
}

ZVBackendAttempt ZVRootNoteStore::openAttempt(std::string_view program, ZVBackendCupsJob job,
                                              ZVNoteMarking marking) const
{
    return ZVBackendAttempt(program, std::move(job), folder(), m_believedNote, marking);
}

std::vector<ZVBackendAttempt> ZVRootNoteStore::outlivedAttempts(std::string_view program,
                                                                ZVBackendCupsJob const& ownJob,
                                                                ZVJobStatusQuestion const& ask) const
{
    std::string const notes = folder();
    makeRoomIn(notes, ZVRootNoteKind::kOutlivedMark);
    return zvOutlivedAttempts(program, ownJob, notes, ask);
}
