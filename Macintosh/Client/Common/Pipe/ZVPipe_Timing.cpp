#include "ZVPipe_Timing.h"

#include "ZVCupsSignals.h"

#include <cerrno>
#include <ctime>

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
    if (time.count() <= 0)
        return;
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    timespec remaining = {static_cast<std::time_t>(seconds.count()),
                          static_cast<long>(std::chrono::nanoseconds(time - seconds).count())};
    // nanosleep is never restarted after a handled signal, so SIGTERM ends
    // the wait here and the caller sees gError at once.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR && gError == 0) {
    }
}
