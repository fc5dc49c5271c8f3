#pragma once
// The CUPS side of a backend: its status lines on stderr, its discovery
// line on stdout and its exit status. Every line leaves in one write, at
// once, so that CUPS sees each line whole and in order even when the
// backend is killed right after. A text never adds a line of its own:
// line breaks in it become blanks, and a line is cut (on a UTF-8 character
// boundary) to kMaxLineBytes with its line end. One object belongs to one
// thread; the streams stay owned by the caller.
#include <cstdio>
#include <string_view>

// The exit statuses CUPS gives a meaning to, and no others: cupsd takes any
// other (255 among them) for a failure it does not know and lets the
// queue's error policy act on it. kZVCupsExitFailed lets the
// queue's error policy act, which may stop the queue for every user; a
// cause that belongs to one user or one job ends with kZVCupsExitHoldJob
// (the user can put it right and release the job) or kZVCupsExitCancelJob,
// which touch that job alone. kZVCupsExitRetryJob has CUPS try the job
// again later, but cupsd counts each try and aborts the job at
// JobRetryLimit: a service of the machine that is down is waited for
// inside the job instead (ZVServiceWait.h).
enum : int
{
    kZVCupsExitOK = 0,
    kZVCupsExitFailed = 1,
    kZVCupsExitAuthRequired = 2,
    kZVCupsExitHoldJob = 3,
    kZVCupsExitStopQueue = 4,
    kZVCupsExitCancelJob = 5,
    kZVCupsExitRetryJob = 6,
    kZVCupsExitRetryCurrent = 7,
};

// Whether cupsd runs a job no more once a run of it ended with exitStatus:
// done (kZVCupsExitOK) or cancelled (kZVCupsExitCancelJob), and not
// terminated, since cupsd also sends SIGTERM to the jobs it stops when it
// stops itself, to run them again once it is back.
bool zvRunEndsTheJob(int exitStatus, bool terminated);

class ZVCupsReporter
{
public:
    static constexpr std::size_t kMaxLineBytes = 1024;

    // Makes the status stream unbuffered: construct before anything else
    // writes to it.
    explicit ZVCupsReporter(std::FILE* status = stderr, std::FILE* discovery = stdout);

    // "INFO: " text, line end.
    void Info(std::string_view text) const;
    // "WARNING: " text, line end: cupsd logs it at its default level.
    void Warning(std::string_view text) const;
    // "ERROR: " text, line end.
    void Error(std::string_view text) const;
    // "STATE: " change, line end: "+reason" or "-reason" of the queue's
    // printer-state-reasons.
    void State(std::string_view change) const;
    // "Usage: " program " job-id user title copies options [file]", line end.
    void Usage(std::string_view program) const;
    // On the discovery stream: "network " scheme, then the make-and-model and
    // the description each in double quotes, blank-separated, line end.
    void Discovery(std::string_view scheme, std::string_view makeAndModel, std::string_view info) const;

    // The process exit status for a result of Run or main: the result when
    // it is one of the statuses above, else kZVCupsExitFailed.
    static int ExitStatus(long result);

private:
    static void WriteLine(std::FILE* stream, std::string_view prefix, std::string_view text,
                          std::string_view suffix = {});

    std::FILE* m_status;
    std::FILE* m_discovery;
};
