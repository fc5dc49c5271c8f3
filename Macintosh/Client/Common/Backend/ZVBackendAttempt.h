#pragma once
// What a job's earlier run left at the server a backend hands its jobs to.
// cupsd kills its backends when it stops and runs their jobs again once it
// is back, and a job the backend held runs again once released; the run
// before leaves a job at the server that is neither ended nor cancelled,
// with the user's account. Each run notes its server job in a file named
// by the backend and by what cupsd assigned the job (its queue and its
// CUPS job id). The note also holds the job's user and UUID, and a run ends
// the server job of an earlier note only when all four are its own, so
// that the job is charged once. A job whose server job has ended forgets
// its note (an empty note is none), and a run that ends with its note
// empty removes it.
//
// Whatever runs as CUPS's user (every filter, and the backend itself once
// it has given root up) knows the queue, id, user and UUID of a coming job,
// so a note it could write would let it end another user's server job.
// The notes therefore lie in a folder of the product tree that root alone
// may enter (zvBackendAttemptFolder), and a backend opens its job's note
// while it is still root, refusing links and any folder or file that is
// not root's alone; it reads the note then and, once root is given up,
// writes through the descriptor it kept. The notes that earlier versions
// kept in cupsd's cache folder (CUPS_CACHEDIR), which CUPS's user may
// write, are neither read nor removed, nor are those they named by the UUID
// alone: no run can tell whose they are.
//
// A submitter chooses the UUID ("lp -o job-uuid=..." is kept) and every
// user may read every job's UUID, so nothing is looked up by it: a note
// another job could name would let that job cancel this one at the server.
#include "ZVRootNotes.h"
#include "ZVSchedulerQuestions.h"
#include "ZVScopedFd.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The job a backend runs, as cupsd names it.
struct ZVBackendCupsJob
{
    std::string queue; // the destination the job was sent to (a class or a printer)
    std::string id;    // the CUPS job id (argv[1])
    std::string user;  // the job's user (argv[2])
    std::string uuid;  // of its "job-uuid" option, empty when it has none

    bool operator==(ZVBackendCupsJob const&) const = default;
};

// The job of a backend's arguments: job id, user and CUPS options text (any
// may be null), and the queue that the environment names.
ZVBackendCupsJob zvBackendCupsJob(char const* id, char const* user, char const* options, char const* queue);

// What a note holds: the earlier run's server job, and whose it was.
struct ZVBackendAttemptNote
{
    std::string server;
    unsigned serverJobId = 0;
    ZVBackendCupsJob job;

    bool operator==(ZVBackendAttemptNote const&) const = default;
};

class ZVBackendAttempt
{
public:
    // Keeps no note: every call does nothing.
    ZVBackendAttempt() = default;
    // Opens, as root, the note that the backend `program` keeps of `job` in
    // `folder`, made 0700 when missing, and reads it. No note is kept (every
    // call then does nothing, and unkept() says why) for a job that cannot
    // be named safely (no UUID, a job id that is not a number, no user or
    // queue, a file name too long), a process that is not root, a folder
    // whose parent is not root's or others may write, a folder that is not
    // root's alone (owner root, no group or other access, not a link), or a
    // note that is not a file of root's alone (mode 0600, one link, not a
    // link). A few empty notes older than a day, those no run removed, are
    // removed then (zvRemoveOldEmptyNotes). The note goes when the attempt
    // ends (is destroyed) with the note empty, and jobNote, a note of the
    // job's own in that folder (its user's belief, ZVJobVerdictNotes.h),
    // when jobEnded() was called (ZVNoteRemover); a note that outlives the
    // attempt is marked where marking says, for zvOutlivedAttempts.
    ZVBackendAttempt(std::string_view program, ZVBackendCupsJob job, std::string const& folder,
                     std::string const& jobNote = {}, ZVNoteMarking marking = ZVNoteMarking::kUnmarked);

    // The server job that an earlier run of this very job noted for
    // `server`, if any, as read when the note was opened.
    std::optional<unsigned> earlier(std::string const& server) const;
    // Notes this run's server job (replacing an earlier note); false when
    // it could not be written, or the note was removed meanwhile.
    bool note(std::string const& server, unsigned jobId) const;
    // Empties the note; false when it could not be.
    bool forget() const;
    // The run ends the job for good (zvRunEndsTheJob).
    void jobEnded() { m_remover.jobEnded(); }
    // Holds the lock by which this run claimed an outlived note until the
    // attempt's notes are gone (zvOutlivedAttempts).
    void keepClaim(ZVScopedFd claim) { m_claim = std::move(claim); }

    bool keeps() const { return m_note.valid(); }
    // Why no note is kept, for the trace; empty when one is.
    std::string_view unkept() const { return m_unkept; }
    std::string const& path() const { return m_path; }

private:
    void openNote(std::string const& folder, std::string const& name, std::string const& jobNote,
                  ZVNoteMarking marking);

    ZVBackendCupsJob m_job;
    std::string m_path;
    ZVScopedFd m_note;
    ZVScopedFd m_claim; // released after the remover's end
    ZVNoteRemover m_remover;
    std::optional<ZVBackendAttemptNote> m_earlier;
    std::string_view m_unkept = "no note is opened";
};

// Where the backends keep their notes: the folder "attempts" of the
// product's own folder.
std::string zvBackendAttemptFolder();

// The earlier runs of other jobs of `program` whose notes were marked as
// outliving their runs (ZVNoteRemover) and whose jobs cupsd runs no more:
// a run that cupsd counted as ended when SIGKILL ended it, or that was
// killed after a cancel, leaves its server job open with nobody to end it.
// As root, before the run's own work: of the first kOutlivedMarksLookedAt
// marks, the notes' jobs are asked of cupsd (askJobs, on one connection),
// and of those that run no more, each note that names a server job comes
// back as an attempt of its job, whose earlier() gives the server job to
// end: forget() and jobEnded() once it is ended have the note, the job's
// note and the mark removed at this run's end, and the note stays marked
// until then. A note with nothing to end (empty, or not one a run of the
// job it is named for wrote) goes at once with the job's note and the mark,
// and so does a mark whose note is gone. Marks of jobs that cupsd may still
// run, or did not tell of, stay; so does the mark of ownJob, whose earlier
// run this run ends itself. Each note is claimed (locked) before cupsd is
// asked, and the claim held while its attempt lasts: a note another run
// claimed is passed by, so that runs that start together never end one
// server job twice.
std::vector<ZVBackendAttempt> zvOutlivedAttempts(std::string_view program, ZVBackendCupsJob const& ownJob,
                                                 std::string const& folder, ZVJobStatusQuestion const& askJobs);
constexpr std::size_t kOutlivedMarksLookedAt = 8;
// The limit a backend gives cupsd's answers (zvAskJobStatuses) there.
inline constexpr std::chrono::milliseconds kOutlivedQuestionLimit{2000};

// The UUID of the "job-uuid=urn:uuid:..." option of a CUPS options text
// (lower-case hexadecimal digits and hyphens, 8-4-4-4-12), or empty.
std::string zvBackendJobUUID(char const* options);

// The name of the note of `job` within the notes folder:
// "<program>-attempt-<queue>-<job id>", the queue's bytes other than ASCII
// letters, digits, ".", "_" and "-" written as "%XX", so that no two queues
// share a name and none leaves the folder. Empty for a job that keeps no
// note (see the constructor), or for a program name that is not plain
// (letters, digits, "_" and "-").
std::string zvBackendAttemptFileName(std::string_view program, ZVBackendCupsJob const& job);

// A note's text: server, server job id, queue, CUPS job id, user and UUID,
// each on a line of its own (the ids in decimal without leading zeros; the
// server job id 1 to 2^32 - 1). Empty when a field cannot be written so,
// or when the text would be longer than a note is read (4 KiB).
std::string zvBackendAttemptNoteText(ZVBackendAttemptNote const& note);
// Nothing for any text that zvBackendAttemptNoteText would not write.
std::optional<ZVBackendAttemptNote> zvParseBackendAttemptNote(std::string const& text);
