#include "ZVPipe_Timing.h"

#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"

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

void zvPipeWait(std::chrono::milliseconds time)
{
    auto const sleep = zvPipeTiming().sleep;
    (sleep != nullptr ? sleep : zvPipeSleep)(time);
}

void zvPipeSleep(std::chrono::milliseconds time)
{
    // The self-pipe wait also ends a sleep that starts after the signal came.
    if (time.count() > 0 && gError == 0)
        zvSignalAwareSleep(time);
}
