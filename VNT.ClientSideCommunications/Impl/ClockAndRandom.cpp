/*
 * Supplies the real clock and random source as replaceable function objects. It also adds seconds
 * to time points by clamping to the clock's minimum and maximum instead of overflowing its ticks.
 */
#include "ClockAndRandom.h"

#include <random>

namespace VNT::ClientCommunications {

namespace {

using TimePoint = std::chrono::system_clock::time_point;
using Ticks = TimePoint::duration;

// Seconds that fit into the clock's ticks either way.
constexpr long long kMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(Ticks::max()).count();

} // namespace

Clock systemClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

UniformRandom deviceRandom()
{
    return [] {
        // A fresh device for every value, so no state is kept between calls.
        std::random_device device("/dev/urandom");
        return static_cast<std::uint32_t>(device());
    };
}

TimePoint saturatingTimePoint(long long seconds)
{
    return saturatingAdd(TimePoint{}, seconds);
}

TimePoint saturatingAdd(TimePoint point, long long seconds)
{
    // Checked in seconds first, so the cast to ticks below cannot overflow.
    if (seconds >= kMaxSeconds)
        return TimePoint::max();
    if (seconds <= -kMaxSeconds)
        return TimePoint::min();
    Ticks const step = std::chrono::duration_cast<Ticks>(std::chrono::seconds(seconds));
    Ticks const since = point.time_since_epoch();
    // Rearranged from since + step > max, so neither side of the comparison can overflow.
    if (step > Ticks::zero() && since > Ticks::max() - step)
        return TimePoint::max();
    if (step < Ticks::zero() && since < Ticks::min() - step)
        return TimePoint::min();
    return point + step;
}

} // namespace VNT::ClientCommunications
