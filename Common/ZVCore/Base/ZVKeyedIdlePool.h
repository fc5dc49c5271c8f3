#pragma once
// The idle half of a keyed connection pool, shared by the pools of both
// transport revisions: per key a queue of released connections, the last
// released lent first, and a cleanup thread that deletes connections idle
// longer than a limit. Include it only from a pool's .cpp file.
//
// Thread safety: Take and Put from any thread. The pool mutex is held for a
// whole cleanup pass, deletions included; the cleanup mutex guards only the
// stop request. Start and Stop are called by the owner, not concurrently.
#include "ZVPoolClock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

template <class Key, class Connection, class Less = std::less<Key>>
class ZVKeyedIdlePool
{
public:
    explicit ZVKeyedIdlePool(std::shared_ptr<ZVPoolClockIf> clock) : m_clock(std::move(clock)) {}
    ~ZVKeyedIdlePool() { Stop(); }
    ZVKeyedIdlePool(ZVKeyedIdlePool const&) = delete;
    ZVKeyedIdlePool& operator=(ZVKeyedIdlePool const&) = delete;

    // The newest idle connection of the key, or none.
    std::unique_ptr<Connection> Take(Key const& key)
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        auto const found = m_idle.find(key);
        if (found == m_idle.end() || found->second.empty())
            return nullptr;
        std::unique_ptr<Connection> connection = std::move(found->second.back().connection);
        found->second.pop_back();
        return connection;
    }

    void Put(Key const& key, std::unique_ptr<Connection> connection)
    {
        ZVPoolClockIf::TimePoint const released = m_clock->Now();
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_idle[key].push_back(Entry{released, std::move(connection)});
    }

    // (Re)starts the cleanup thread: every wake period it deletes what has
    // been idle longer than idle. Throws std::system_error when no thread
    // can be started.
    void Start(std::chrono::seconds idle, std::chrono::seconds wake)
    {
        Stop();
        m_stopRequested = false;
        m_cleanup = std::thread([this, idle, wake] { Run(idle, wake); });
    }

    // Ends the cleanup thread after a last pass that deletes every idle
    // connection. Without a running thread, nothing is deleted.
    void Stop()
    {
        if (!m_cleanup.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_cleanupMutex);
            m_stopRequested = true;
        }
        m_wake.notify_all();
        m_cleanup.join();
    }

private:
    struct Entry
    {
        ZVPoolClockIf::TimePoint released;
        std::unique_ptr<Connection> connection;
    };

    void Run(std::chrono::seconds idle, std::chrono::seconds wake)
    {
        for (;;) {
            bool const stopping = WaitForPass(wake);
            Sweep(idle, stopping);
            if (stopping)
                return;
        }
    }

    // True when the stop request ended the wait.
    bool WaitForPass(std::chrono::seconds wake)
    {
        std::unique_lock<std::mutex> lock(m_cleanupMutex);
        ZVPoolClockIf::TimePoint const deadline = m_clock->Now() + wake;
        while (!m_stopRequested && m_clock->Now() < deadline)
            m_clock->WaitUntil(lock, m_wake, deadline);
        return m_stopRequested;
    }

    // Queues are oldest first, so each walk stops at the first young entry.
    void Sweep(std::chrono::seconds idle, bool all)
    {
        ZVPoolClockIf::TimePoint const now = m_clock->Now();
        std::lock_guard<std::mutex> lock(m_poolMutex);
        for (auto queue = m_idle.begin(); queue != m_idle.end();) {
            auto& entries = queue->second;
            while (!entries.empty() && (all || now - entries.front().released > idle))
                entries.pop_front();
            queue = entries.empty() ? m_idle.erase(queue) : std::next(queue);
        }
    }

    std::shared_ptr<ZVPoolClockIf> m_clock;
    std::mutex m_poolMutex;
    std::map<Key, std::deque<Entry>, Less> m_idle;
    std::thread m_cleanup;
    std::mutex m_cleanupMutex;
    std::condition_variable m_wake;
    bool m_stopRequested = true;
};
