#pragma once
// A pool clock that stands still until a test moves it. Advance wakes the
// pool's cleanup thread and returns only once that thread sleeps again, so
// whatever pass the new time called for has run by then.
#include "ZVPoolClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zvtest {

class ManualPoolClock final : public ZVPoolClockIf
{
public:
    TimePoint Now() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

    void WaitUntil(std::unique_lock<std::mutex>& sleeperLock, std::condition_variable& condition, TimePoint) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sleeperMutex = sleeperLock.mutex();
            m_sleeperCondition = &condition;
            ++m_sleeps;
        }
        m_changed.notify_all();
        condition.wait(sleeperLock);
    }

    // Returns once a cleanup thread has gone to sleep since the last
    // Advance or AwaitSleeper returned (a newly started thread, say).
    void AwaitSleeper()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_sleeps != m_seen; });
        m_seen = m_sleeps;
    }

    void Advance(std::chrono::seconds by)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_now += by;
        unsigned long const sleeps = m_sleeps;
        std::mutex* const sleeperMutex = m_sleeperMutex;
        std::condition_variable* const sleeperCondition = m_sleeperCondition;
        lock.unlock();
        {
            std::lock_guard<std::mutex> sleeper(*sleeperMutex);
            sleeperCondition->notify_all();
        }
        lock.lock();
        m_changed.wait(lock, [&] { return m_sleeps != sleeps; });
        m_seen = m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    TimePoint m_now{};
    unsigned long m_sleeps = 0;
    unsigned long m_seen = 0;
    std::mutex* m_sleeperMutex = nullptr;
    std::condition_variable* m_sleeperCondition = nullptr;
};

} // namespace zvtest
