/*
 * Keeps the idle time under one lock: a Handling scope raises the handler count, and on leaving
 * lowers it and stamps the time, while touch stamps it alone.
 */
#include "ZVIdleClock.h"

ZVIdleClock::Handling::Handling(ZVIdleClock& clock) : m_clock(clock)
{
    ZVSimpleLock const lock(m_clock.m_lock);
    ++m_clock.m_inHandler;
}

ZVIdleClock::Handling::~Handling()
{
    ZVSimpleLock const lock(m_clock.m_lock);
    --m_clock.m_inHandler;
    m_clock.m_lastActivity = std::time(nullptr);
}

void ZVIdleClock::touch()
{
    ZVSimpleLock const lock(m_lock);
    m_lastActivity = std::time(nullptr);
}

long ZVIdleClock::idleSeconds()
{
    ZVSimpleLock const lock(m_lock);
    // Any running handler makes the idle time 0; before any activity the stamp is 0, giving
    // seconds since the epoch.
    return m_inHandler != 0 ? 0 : static_cast<long>(std::time(nullptr) - m_lastActivity);
}
