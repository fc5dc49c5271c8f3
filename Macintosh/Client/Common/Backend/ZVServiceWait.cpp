/*
 * Runs the in-job wait for a local service that is not answering. Until wraps Attempts, which
 * calls the caller's attempt, sleeps a delay that doubles from firstDelay up to maxDelay and is
 * clipped to the time left, and returns one of three ends. After each failure, Waiting writes the
 * trace and the job's INFO line and raises the queue reason once; Until lowers it again. m_cause
 * carries the last failed attempt's text to Waiting and HeldLine, so HeldLine describes the most
 * recent Until. A nonzero gError, checked before and after each attempt, ends the wait as
 * cancelled.
 */
#include "ZVServiceWait.h"

#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"
#include "ZVStringUtil.h"
#include "ZVZarvelinOfficePrefs.h"

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The printer-state reason CUPS's network backends give while they wait.
constexpr char kWaitingReason[] = "connecting-to-device";

// A limit in the largest unit that states it exactly.
std::string durationText(std::chrono::seconds time)
{
    long long const seconds = time.count();
    // The positive checks keep zero from matching every unit: 0 gives "0 s", 7200 gives "2 h", 90
    // gives "90 s".
    if (seconds > 0 && seconds % 86400 == 0)
        return std::to_string(seconds / 86400) + " d";
    if (seconds > 0 && seconds % 3600 == 0)
        return std::to_string(seconds / 3600) + " h";
    if (seconds > 0 && seconds % 60 == 0)
        return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds) + " s";
}

// Whole seconds, rounded up: a wait is never announced shorter than it is.
std::string secondsText(std::chrono::milliseconds time)
{
    // Example: 1500 ms gives (1500 + 999) / 1000 = 2, so "2 s"; 1 ms still gives "1 s".
    return std::to_string((time.count() + 999) / 1000) + " s";
}

} // namespace

ZVServiceWaitTiming zvServiceWaitTiming()
{
    ZVServiceWaitTiming timing;
    // Only the limit comes from the preferences; firstDelay and maxDelay keep their defaults of 1
    // s and 30 s.
    timing.limit = std::chrono::seconds(ZVZarvelinOfficePrefs::zvGetLocalServiceWaitLimit());
    return timing;
}

ZVServiceWait::ZVServiceWait(ZVCupsReporter const& reporter, std::string service, Trace trace,
                             ZVServiceWaitTiming const& timing)
    : m_reporter(reporter), m_service(std::move(service)), m_trace(std::move(trace)), m_timing(timing)
{
}

ZVServiceWaitEnd ZVServiceWait::Until(Attempt const& attempt)
{
    ZVServiceWaitEnd const end = Attempts(attempt);
    // The reason is the queue's: it must not outlive this job's wait.
    if (m_announced)
        m_reporter.State(std::string("-") + kWaitingReason);
    // Reset even when nothing was announced, so a later Until on the same object raises the reason
    // again.
    m_announced = false;
    return end;
}

ZVServiceWaitEnd ZVServiceWait::Attempts(Attempt const& attempt)
{
    // The deadline is fixed once, so time spent inside attempts counts against the limit too.
    Clock::time_point const deadline = Clock::now() + m_timing.limit;
    std::chrono::milliseconds delay = m_timing.firstDelay;
    for (int attempts = 1;; ++attempts) {
        if (gError != 0)
            return ZVServiceWaitEnd::kCancelled;
        // Cleared before each try so a failure that gives no cause does not show the previous
        // try's cause.
        m_cause.clear();
        if (attempt(m_cause)) {
            // A success on the first try is not traced; only a recovery after failures is.
            if (attempts > 1)
                m_trace("Attempt " + std::to_string(attempts) + ": " + m_service + " answered.");
            return ZVServiceWaitEnd::kAnswered;
        }
        // A cancel may have cut the attempt itself short.
        if (gError != 0)
            return ZVServiceWaitEnd::kCancelled;
        // Rounding up counts a leftover fraction as 1 ms rather than 0, so the loop sleeps up to
        // the deadline and makes one last attempt before giving up.
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ZVServiceWaitEnd::kGaveUp;
        // With a 5 s limit and fast attempts, the sleeps are 1000 ms, 2000 ms, then about 2000 ms
        // (the time left), then a final attempt at the deadline.
        std::chrono::milliseconds const sleep = std::min(delay, left);
        Waiting(sleep, attempts);
        if (!zvSignalAwareSleep(sleep))
            return ZVServiceWaitEnd::kCancelled;
        // With the default timing, successive delays are 1, 2, 4, 8, 16, 30, 30 seconds and so on.
        delay = std::min(delay * 2, m_timing.maxDelay);
    }
}

void ZVServiceWait::Waiting(std::chrono::milliseconds delay, int attempts)
{
    std::string const line = "Waiting for " + m_service + " (" + m_cause + "); next try in " + secondsText(delay);
    m_trace("Attempt " + std::to_string(attempts) + ": " + line);
    // The reason is added once per wait; m_announced records it so Until knows to remove it.
    if (!m_announced)
        m_reporter.State(std::string("+") + kWaitingReason);
    m_announced = true;
    m_reporter.Info(line);
}

std::string ZVServiceWait::HeldLine(unsigned long cupsJobId) const
{
    // Example: "the service did not answer for 10 min (port busy). The job is held: start the
    // service, then release it with ...".
    std::string line = m_service + " did not answer for " + durationText(m_timing.limit);
    if (!m_cause.empty())
        line += " (" + m_cause + ")";
    return line + ". The job is held: start the service, then " + zvReleaseHeldJobText(cupsJobId);
}

std::string zvReleaseHeldJobText(unsigned long cupsJobId)
{
    if (cupsJobId == 0)
        return "release it with 'lp -i NUMBER -H resume', its NUMBER as 'lpstat -o' shows it (or cancel it).";
    // Built in one buffer: every held line of both backends ends with it.
    std::string text;
    text.reserve(64);
    text += "release it with '";
    zvAppendShellCommand(text, {"lp", "-i", std::to_string(cupsJobId), "-H", "resume"});
    text += "' (or cancel it).";
    return text;
}
