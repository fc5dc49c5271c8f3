#pragma once
// The notes the backends keep from one run to the next, where root alone
// may look: a folder of root's alone (owner root, no group or other access,
// not a link) in a folder that only root may change, and in it files of
// root's alone with one name each. A backend opens its notes while it is
// still root and, once it has given root up, reads and writes them through
// the descriptors it kept, so nothing that runs as CUPS's user or as any
// other account can plant, replace or remove a note. The folder is made by
// the first backend that needs it.
#include "ZVScopedFd.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The notes folder, made 0700 in its parent when missing, each checked on
// its descriptor; none (why set) when the parent is not root's or others
// may write it, or the folder is a link or not root's alone. Root only.
ZVScopedFd zvOpenNotesFolder(std::string const& folder, std::string_view& why);
// The same for a process that may not be root, where why is not told: none
// unless it is.
ZVScopedFd zvOpenNotesFolderAsRoot(std::string const& folder);

enum class ZVNoteOpening
{
    kMakeWhenMissing,
    kExistingOnly,
};

// The folder `name` within folder (a notes folder, or the one that holds
// it), made 0700 when missing where opening says; none when it is a link or
// not root's alone. Safe after a fork.
ZVScopedFd zvOpenNotesSubfolder(int folder, char const* name, ZVNoteOpening opening);

// The note `name` of that folder, open for reading and writing, made 0600
// when missing where opening says; none when it is not a file of root's
// alone with one name (mode 0600, one link, not a link).
ZVScopedFd zvOpenNote(int folder, std::string const& name, ZVNoteOpening opening = ZVNoteOpening::kMakeWhenMissing);

// Calls visit with the name of each file of the folder (and of each entry
// whose kind the listing does not say), in the listing's order, until it
// returns false.
void zvEachNoteName(int folder, std::function<bool(char const* name)> const& visit);
// The names of the files of the folder that begin with prefix, by name.
std::vector<std::string> zvNoteNames(int folder, std::string_view prefix);
// Up to count of those names, in turn: from the one after the last that
// the call before took, kept in the note `turn` of the notes folder notes
// (made only once the folder holds more than count). A run looks at a few
// notes, and none hides the others for good.
std::vector<std::string> zvNoteNamesInTurn(int folder, std::string_view prefix, int notes, std::string const& turn,
                                           std::size_t count);

// Removes, of the first kOldNotesLookedAt files of the folder, those that
// are empty and a day old: a note is emptied once nothing is left to
// remember, and its run removes it at its end (ZVNoteRemover); what stays
// is a killed run's, whose job was not run again, or a day's notes of a
// job's trust (ZVJobVerdictNotes.h). A run never pays for a whole folder.
void zvRemoveOldEmptyNotes(int folder);
constexpr int kOldNotesLookedAt = 32;

// Whether a note that outlives its run is marked for the later runs of
// other jobs (ZVNoteRemover).
enum class ZVNoteMarking
{
    kUnmarked,
    kMarkOutlived,
};

// Removes a note once the run that opened it has ended, if that run left it
// empty, and a note of the job's own (empty too) once the run ended the job
// for good. The backends give root up for the job, and removing a file
// takes the right to change its folder, which only root has here: a process
// forked while the run is still root keeps the folder open and waits for
// the run's end. The run waits in turn until the notes are gone, so that no
// later run of the same job (cupsd starts one only once this one exited)
// opens a note that is then removed under it. A run that is killed ends
// nothing: its notes stay for the run that cupsd starts again.
//
// cupsd counts a run that SIGKILL ended as a job printed, and cancels a job
// whose run it had to kill: neither runs again, and a note waits for a run
// that never comes. So the remover, where marking says, marks the note that
// outlives its run (a run that ended without a word, or left its note full)
// in the folder kOutlivedFolder, for a later run of any job to find
// (zvOutlivedNotes) and ask cupsd about; a run that removes its note
// removes its mark. It leaves the process group of the run, by which
// cupsd kills a job's processes, so that it sees every end of the run.
class ZVNoteRemover
{
public:
    // Removes nothing.
    ZVNoteRemover() = default;
    // As root, for the note `name` of that folder open as `note` and the
    // job's note jobNote (none when empty): forks the remover; none when
    // the fork fails.
    ZVNoteRemover(int folder, std::string const& name, int note, std::string const& jobNote,
                  ZVNoteMarking marking = ZVNoteMarking::kUnmarked);
    ZVNoteRemover(ZVNoteRemover&& other) noexcept;
    ZVNoteRemover& operator=(ZVNoteRemover&& other) noexcept;
    ZVNoteRemover(ZVNoteRemover const&) = delete;
    ZVNoteRemover& operator=(ZVNoteRemover const&) = delete;
    // The run's end: returns once the remover has removed the empty notes.
    ~ZVNoteRemover();

    // The run ends the job for good: the job's note goes too.
    void jobEnded() { m_jobEnded = true; }

private:
    void end();

    pid_t m_remover = -1;
    ZVScopedFd m_end; // closed with a byte written at the run's end
    bool m_jobEnded = false;
};

// The folder of the notes folder that holds the marks of notes that
// outlived their runs: each mark is named as its note and holds the name of
// the job's note, on a line of its own, or nothing when there is none.
inline constexpr char kOutlivedFolder[] = "outlived";

// A note that outlived its run, as its mark names it.
struct ZVOutlivedNote
{
    std::string note;
    std::string jobNote; // empty when the mark names none, or is not one a remover writes
    bool operator==(ZVOutlivedNote const&) const = default;
};

// The notes marked as outlived of `count` marks of the folder whose names
// begin with prefix, taken in turn by name from the one after those the
// last call took (kept in the notes folder, as "outlived-next-<prefix>");
// none when there is no folder of marks or it is not root's alone. A run
// opens a few marks only, and lists the names of the rest.
std::vector<ZVOutlivedNote> zvOutlivedNotes(int folder, std::string_view prefix, std::size_t count);

// Removes the mark of the note `name`, if there is one.
void zvUnmarkNote(int folder, std::string const& name);

// Removes the note `name` when it is an empty file; false when it did not.
bool zvRemoveEmptyNote(int folder, std::string const& name);

// A text as part of a note's name: its bytes other than ASCII letters,
// digits, ".", "_" and "-" written as "%XX", so that no two texts share a
// name and none leaves the folder.
std::string zvNoteNamePart(std::string_view text);

// The longest name a note can have (NAME_MAX).
constexpr std::size_t kNoteNameLimit = 255;

// Writes text over the note from its start and cuts it to that length;
// false when it could not, or when the note was removed meanwhile.
bool zvRewriteNote(int note, std::string_view text);

// The most a note holds: a longer text is never written, nor read.
constexpr std::size_t kNoteTextLimit = 4096;

// The whole note; false when it could not be read or is longer than
// kNoteTextLimit.
bool zvReadNote(int note, std::string& text);

// A note's text is lines, each ended by a line end; what follows the last
// line end is left out (a note that is read back whole compares it).
std::vector<std::string_view> zvNoteLines(std::string_view text);

// A field of a note's line: some text, but no line end.
bool zvIsNoteField(std::string_view text);

// The latest time (seconds since the epoch) a note's number may give.
constexpr auto kLargestNoteTime = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());

// A decimal number from 1 to max without leading zeros, as a note writes
// its numbers; none for any other text.
std::optional<unsigned long long> zvNoteNumber(std::string_view text, unsigned long long max);
