#pragma once
// How long a socket has been idle, readable from any thread: the time since
// the last start or completion, and 0 while a completion is being handled.
// Both revisions' socket I/O objects keep one. Its lock guards only the
// counters: a handler runs without it, so that it may start I/O or read the
// idle time from another thread meanwhile.
#include "ZVSimpleLock.h"

#include <ctime>

class ZVIdleClock
{
public:
    // Counts as handling a completion for its lifetime; the end is activity.
    class Handling
    {
    public:
        explicit Handling(ZVIdleClock& clock);
        ~Handling();
        Handling(Handling const&) = delete;
        Handling& operator=(Handling const&) = delete;

    private:
        ZVIdleClock& m_clock;
    };

    void touch();
    long idleSeconds();

private:
    ZVSimpleLockHandle m_lock;
    std::time_t m_lastActivity = 0;
    int m_inHandler = 0;
};
