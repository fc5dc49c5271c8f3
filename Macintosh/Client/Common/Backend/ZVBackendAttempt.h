#pragma once
// What a job's earlier run left at the server a backend hands its jobs to.
// cupsd kills its backends when it stops and runs their jobs again once it
// is back; the run it killed leaves a job at the server that is neither
// ended nor cancelled, with the user's account. Each run notes its server
// job in cupsd's cache folder (CUPS_CACHEDIR, which cupsd keeps across its
// restarts and only root and lp may write), in a file named by the backend
// and by what cupsd assigned the job: its queue and its CUPS job id. The
// note also holds the job's user and UUID, and a run ends the server job of
// an earlier note only when all four are its own, so that the job is
// charged once. A job whose server job has ended forgets its note.
//
// A submitter chooses the UUID ("lp -o job-uuid=..." is kept) and every
// user may read every job's UUID, so nothing is looked up by it: a note
// another job could name would let that job cancel this one at the server.
// For the same reason the notes that earlier versions of the send backend
// named by the UUID alone are never read (nor removed: no run can tell
// whose they are).
#include <optional>
#include <string>
#include <string_view>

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
    // The note that the backend `program` keeps of `job` in the folder
    // `cacheFolder`; a job that cannot be named safely (no UUID, a job id
    // that is not a number, no user or queue, a file name too long), or no
    // absolute folder, keeps none (every call then does nothing).
    ZVBackendAttempt(std::string_view program, ZVBackendCupsJob job, char const* cacheFolder);

    // The server job that an earlier run of this very job noted for
    // `server`, if any.
    std::optional<unsigned> earlier(std::string const& server) const;
    // Notes this run's server job (replacing an earlier note); false when
    // it could not be written.
    bool note(std::string const& server, unsigned jobId) const;
    void forget() const;

    std::string const& path() const { return m_path; }

private:
    ZVBackendCupsJob m_job;
    std::string m_path;
};

// The UUID of the "job-uuid=urn:uuid:..." option of a CUPS options text
// (lower-case hexadecimal digits and hyphens, 8-4-4-4-12), or empty.
std::string zvBackendJobUUID(char const* options);

// The name of the note of `job` within the cache folder:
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
