#pragma once
// How a backend waits, inside its job, for a local service that is down,
// slow or whose port another account holds: as CUPS's own network backends
// wait for a printer that is off, never by an exit that cupsd counts
// against the job (JobRetryLimit turns those into an abort). Attempts come
// with a growing delay (doubling from firstDelay, capped at maxDelay); while
// they fail, the queue shows the reason "connecting-to-device" and the job
// an "INFO:" line that says what it waits for and why; each failed attempt
// reaches the trace; a SIGTERM ends the wait at once (ZVSignalWait.h). The
// whole wait ends at its limit, after which the caller holds the job with
// HeldLine. One object belongs to one thread; every call blocks.
#include "ZVCupsReporter.h"

#include <chrono>
#include <functional>
#include <string>

struct ZVServiceWaitTiming
{
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds maxDelay{30000};
    // The whole wait: "LocalServiceWaitLimit" of the shared preferences.
    std::chrono::seconds limit;
};

// The timing in force: the delays above and the shared preferences' limit.
ZVServiceWaitTiming zvServiceWaitTiming();

enum class ZVServiceWaitEnd
{
    kAnswered,  // an attempt succeeded
    kCancelled, // SIGTERM came before or during the wait
    kGaveUp,    // the limit passed with every attempt failing
};

class ZVServiceWait
{
public:
    // One try: true when the service answered; otherwise cause says why not
    // (one line, in words the user can act on: it goes to the job's status).
    using Attempt = std::function<bool(std::string& cause)>;
    using Trace = std::function<void(std::string const& line)>;

    // service names what the job waits for ("the local print routing
    // service"); reporter and trace are borrowed for the object's life.
    ZVServiceWait(ZVCupsReporter const& reporter, std::string service, Trace trace,
                  ZVServiceWaitTiming const& timing = zvServiceWaitTiming());

    // Tries at once, then after each delay until an attempt succeeds, a
    // SIGTERM comes or the limit passes (one last attempt is made at it).
    // The queue's reason is set only while attempts fail and is cleared
    // before the call returns.
    ZVServiceWaitEnd Until(Attempt const& attempt);

    // The job's "ERROR:" line after kGaveUp: what did not answer, for how
    // long, its last cause, and how to release the held job (cupsJobId 0:
    // not known).
    std::string HeldLine(unsigned long cupsJobId) const;

private:
    ZVServiceWaitEnd Attempts(Attempt const& attempt);
    void Waiting(std::chrono::milliseconds delay, int attempts);

    ZVCupsReporter const& m_reporter;
    std::string m_service;
    Trace m_trace;
    ZVServiceWaitTiming m_timing;
    std::string m_cause;      // the last failed attempt's
    bool m_announced = false; // the queue shows the reason
};

// How a held job is released, for every held line of both backends:
// "release it with 'lp -i 42 -H resume' (or cancel it)"; without a job
// number, a word the shell passes as it is, and where lpstat shows it.
std::string zvReleaseHeldJobText(unsigned long cupsJobId);
