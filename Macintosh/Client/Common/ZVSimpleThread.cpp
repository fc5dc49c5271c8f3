/*
 * Runs a worker thread driven by numbered event flags, kept in a vector guarded by m_eventMutex
 * and signalled through m_eventCondition. zvInitThread, which registers the terminate event, must
 * come before zvBeginThread. The thread calls zvHandleThreadStart once, then waits up to
 * m_sleepDelay for any set flag. When it wakes it takes and clears all flags at once and passes
 * each set one to zvHandleThreadEvent, or stops on the terminate event. A timeout calls
 * zvHandleThreadTimeout, and zvHandleThreadExit runs at the end.
 */
#include "ZVSimpleThread.h"

#include "ZVException.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <mutex>

ZVSimpleThread::ZVSimpleThread(std::wstring name, bool recursiveEventMutex)
    : m_strThreadName(std::move(name)), m_eventMutex(recursiveEventMutex)
{
}

ZVSimpleThread::~ZVSimpleThread()
{
    // The stop is signalled before the join; without it the join would wait on a loop that never
    // sees a stop.
    if (m_thread.joinable()) {
        zvSignalStopThread();
        m_thread.join();
    }
}

void ZVSimpleThread::zvInitThread()
{
    if (m_initialized) {
        zvErrorLog().LogPrintf("Thread already initialized - exiting.");
        return;
    }
    zvCreateThreadEvent(m_terminateEvent);
    m_initialized = true;
}

void ZVSimpleThread::zvCreateThreadEvent(unsigned long& index)
{
    std::lock_guard const lock(m_eventMutex);
    // An event's index is its position in the vector. Events are only appended, never removed, so
    // an index stays valid.
    index = m_vecEvents.size();
    m_vecEvents.push_back(kEventReset);
}

void ZVSimpleThread::zvBeginThread()
{
    if (!m_initialized) {
        zvErrorLog().LogPrintf("Thread is not initialized - error.");
        ThrowErrorMsg_fn(__FILE__, __LINE__, 45310, 45310, eZVSeverityFatal, m_strThreadName);
    }
    try {
        // std::thread throws system_error when the thread cannot start; that is turned into a
        // fatal program exception carrying the error code.
        m_thread = std::thread(&ZVSimpleThread::zvThreadRun, this);
    } catch (std::system_error const& error) {
        int const code = error.code().value();
        ThrowEx2Msg3_fn(__FILE__, __LINE__, L"ZVSimpleThread::zvBeginThread",
                        L"pthread_create() failed. errno=%1 iErr=%2 m_strThreadName='%3'.",
                        static_cast<unsigned long>(code), eZVSeverityFatal, code, code, m_strThreadName);
    }
}

bool ZVSimpleThread::setEventState(unsigned long index, std::uint8_t state)
{
    std::lock_guard const lock(m_eventMutex);
    if (index >= m_vecEvents.size()) {
        zvErrorLog().LogPrintf("Event index is out of bounds - exiting. m_vecEvents.size()=%zu", m_vecEvents.size());
        return false;
    }
    m_vecEvents[index] = state;
    // Only setting an event wakes the waiters; a reset never has anything to wake.
    if (state == kEventSet)
        m_eventCondition.notify_all();
    return true;
}

bool ZVSimpleThread::zvSetThreadEvent(unsigned long index)
{
    return setEventState(index, kEventSet);
}

bool ZVSimpleThread::zvResetThreadEvent(unsigned long index)
{
    return setEventState(index, kEventReset);
}

bool ZVSimpleThread::zvThreadEventSignaled(unsigned long index, unsigned long)
{
    std::lock_guard const lock(m_eventMutex);
    // An index out of range reads as not signalled. The second parameter is ignored.
    return index < m_vecEvents.size() && m_vecEvents[index] == kEventSet;
}

bool ZVSimpleThread::zvThreadStopping()
{
    return zvThreadEventSignaled(m_terminateEvent);
}

void ZVSimpleThread::zvSignalStopThread()
{
    zvErrorLog().LogPrintf(zvSetThreadEvent(m_terminateEvent)
                               ? "Signaled Thread to stop."
                               : "Can't signal Thread to stop - can't set Terminate event.");
}

void ZVSimpleThread::zvTerminateThread()
{
    // The join is skipped when the worker calls this on itself, since std::thread::join on the
    // calling thread throws.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_initialized = false;
}

bool ZVSimpleThread::waitForEvents(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_eventMutex);
    auto const anySet = [this] {
        for (std::uint8_t const state : m_vecEvents)
            if (state == kEventSet)
                return true;
        return false;
    };
    // Returns true as soon as any flag is set, and false only when the deadline passes with none
    // set. Spurious wakeups are rechecked by the predicate.
    return m_eventCondition.wait_until(lock, deadline, anySet);
}

bool ZVSimpleThread::handleEvents()
{
    std::vector<std::uint8_t> events;
    {
        std::lock_guard const lock(m_eventMutex);
        // Copy and clear under the lock, then run the handlers unlocked, so a handler can set
        // events itself. An event set during handling waits for the next round, and repeated sets
        // before a round count once.
        events = m_vecEvents;
        std::fill(m_vecEvents.begin(), m_vecEvents.end(), kEventReset);
    }
    bool goOn = true;
    for (unsigned long index = 0; index < events.size(); ++index) {
        if (events[index] != kEventSet)
            continue;
        // The terminate event does not cut the batch short: other set events in the same round are
        // still handled before the loop ends.
        if (index == m_terminateEvent) {
            zvErrorLog().LogPrintf("Exit signal detected.");
            goOn = false;
        } else {
            zvHandleThreadEvent(index);
        }
    }
    return goOn;
}

void ZVSimpleThread::zvThreadRun()
{
    if (!m_initialized) {
        zvErrorLog().LogPrintf("Thread is not initialized - exiting.");
        return;
    }
    if (long const start = zvHandleThreadStart(); start != 0) {
        zvErrorLog().LogPrintf("zvHandleThreadStart() failed - exiting. iErr=%ld", start);
        return;
    }
    for (bool goOn = true; goOn;) {
        // The deadline is taken afresh at each wait, so the timeout counts from the start of that
        // wait.
        if (waitForEvents(std::chrono::steady_clock::now() + m_sleepDelay)) {
            goOn = handleEvents();
        } else {
            zvErrorLog().LogPrintf("Wait timeout expired.");
            zvHandleThreadTimeout();
        }
    }
    zvHandleThreadExit();
}
