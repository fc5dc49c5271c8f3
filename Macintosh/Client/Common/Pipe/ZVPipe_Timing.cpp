/*
 * Keeps the process's one ZVPipe_Timing in a function-local static and derives the search and
 * answer limits from it. zvPipeSetTiming overwrites it whole, and readers hold a reference, so the
 * next read sees the change. Waits go through the timing's sleep hook, or else through the
 * signal-aware sleep.
 */
#include "ZVPipe_Timing.h"

#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"
#include "ZVZarvelinOfficePrefs.h"

namespace {

ZVPipe_Timing& timingInForce()
{
    static ZVPipe_Timing timing;
    return timing;
}

} // namespace

ZVPipe_Timing const& zvPipeTiming()
{
    return timingInForce();
}

void zvPipeSetTiming(ZVPipe_Timing const& timing)
{
    timingInForce() = timing;
}

std::chrono::milliseconds zvPipeSearchLimit()
{
    ZVPipe_Timing const& timing = zvPipeTiming();
    // With the defaults this is 7000 + 2000 × 31 + 30000 = 99000 ms.
    return timing.launchPad + timing.scanInterval * timing.maxScans + timing.answerLimit;
}

std::chrono::milliseconds zvPipeTimeLeft(std::chrono::steady_clock::time_point deadline)
{
    auto const left = deadline - std::chrono::steady_clock::now();
    // A deadline already passed gives zero, never a negative time.
    if (left <= std::chrono::steady_clock::duration::zero())
        return std::chrono::milliseconds::zero();
    // Rounding up means 0.2 ms left reads as 1 ms, so a deadline still ahead is never taken as
    // passed.
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

std::chrono::seconds zvPipeUserAnswerLimit()
{
    // The preferences are read only when the timing sets no limit.
    return zvPipeTiming().userAnswerLimit.value_or(
        std::chrono::seconds(ZVZarvelinOfficePrefs::zvGetLoginAnswerTimeout()));
}

std::string zvPipeUnansweredReason(std::chrono::seconds limit)
{
    return "the print prompt went unanswered for " + std::to_string(limit.count()) + " s";
}

void zvPipeWait(std::chrono::milliseconds time)
{
    auto const sleep = zvPipeTiming().sleep;
    (sleep != nullptr ? sleep : zvPipeSleep)(time);
}

// A time of zero or less, or a cancel already set, returns at once.
void zvPipeSleep(std::chrono::milliseconds time)
{
    // The self-pipe wait also ends a sleep that starts after the signal came.
    if (time.count() > 0 && gError == 0)
        zvSignalAwareSleep(time);
}
