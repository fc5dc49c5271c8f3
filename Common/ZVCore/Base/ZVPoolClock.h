#pragma once
// Where a connection pool reads the time and sleeps between its cleanup
// passes. Ageing is measured on a steady clock, so a change of the wall
// clock never expires or immortalises an idle connection; tests put a
// clock of their own in its place and move time on by hand.
#include <chrono>
#include <condition_variable>
#include <mutex>

class ZVPoolClockIf
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~ZVPoolClockIf() = default;
    virtual TimePoint Now() const = 0;
    // Sleeps on the condition (whose mutex the lock holds) until notified or
    // until the deadline; may return early, the caller checks again.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                           TimePoint deadline) = 0;
};

class ZVSteadyPoolClock final : public ZVPoolClockIf
{
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline) override
    {
        condition.wait_until(lock, deadline);
    }
};
