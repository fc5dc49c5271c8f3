#pragma once
// The time and the chance the client library depends on, as values that
// tests replace: a wall clock and a source of uniform 32-bit numbers.
#include <chrono>
#include <cstdint>
#include <functional>

namespace VNT::ClientCommunications {

using Clock = std::function<std::chrono::system_clock::time_point()>;
using UniformRandom = std::function<std::uint32_t()>;

// std::chrono::system_clock::now.
Clock systemClock();
// One value of a random device opened on /dev/urandom per call.
UniformRandom deviceRandom();

// The time point seconds after the epoch, held at the clock's limits
// instead of overflowing (times and durations come from files and
// servers).
std::chrono::system_clock::time_point saturatingTimePoint(long long seconds);
// point + seconds, held at the clock's limits.
std::chrono::system_clock::time_point saturatingAdd(std::chrono::system_clock::time_point point, long long seconds);

} // namespace VNT::ClientCommunications
