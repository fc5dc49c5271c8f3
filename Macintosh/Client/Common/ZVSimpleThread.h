#pragma once
// An event-driven worker thread: it sleeps until one of its numbered events
// is set or the idle time-out passes, then calls the derived class's
// handler, outside the event mutex. Events may be set from any thread.
// The owner stops the thread with zvSignalStopThread and then
// zvTerminateThread, which joins it; both must run before the derived
// object is destroyed. Set-up failures throw ZVException.
#include "ZVPThreadMutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class ZVSimpleThread
{
public:
    ZVSimpleThread(std::wstring name, bool recursiveEventMutex);
    ZVSimpleThread(ZVSimpleThread const&) = delete;
    ZVSimpleThread& operator=(ZVSimpleThread const&) = delete;

    // Makes the terminate event, once.
    virtual void zvInitThread();
    virtual void zvHandleThreadEvent(unsigned long eventIndex) = 0;
    virtual void zvHandleThreadTimeout() = 0;
    // A non-zero result ends the thread before the first wait.
    virtual long zvHandleThreadStart() { return 0; }
    virtual void zvHandleThreadExit() {}

    // Appends a reset event; indexes count from 0 in order of creation.
    void zvCreateThreadEvent(unsigned long& index);
    // Starts the thread; throws ZVException 45310 when not initialised.
    void zvBeginThread();
    // False (and nothing changes) for an index beyond the list.
    bool zvSetThreadEvent(unsigned long index);
    bool zvResetThreadEvent(unsigned long index);
    bool zvThreadEventSignaled(unsigned long index, unsigned long unused = 0);
    bool zvThreadStopping();
    void zvSignalStopThread();
    // Joins the thread when it was started (after zvSignalStopThread; never
    // from the thread itself), then clears the initialised flag.
    void zvTerminateThread();

protected:
    // Joins a thread still running after signalling it to stop; derived
    // classes stop theirs in their own destructor, while their handlers exist.
    ~ZVSimpleThread();

    // The idle time-out; derived classes may change it before the start.
    std::chrono::milliseconds m_sleepDelay{std::chrono::seconds(31536000)};
    std::wstring const m_strThreadName;

private:
    enum : std::uint8_t
    {
        kEventReset = 1,
        kEventSet = 2,
    };

    void zvThreadRun();
    // Waits for an event or the deadline; false when the wait timed out.
    bool waitForEvents(std::chrono::steady_clock::time_point deadline);
    // Resets every event and handles the set ones; false once the terminate
    // event was among them.
    bool handleEvents();
    bool setEventState(unsigned long index, std::uint8_t state);

    std::atomic<bool> m_initialized{false};
    std::thread m_thread;
    unsigned long m_terminateEvent = static_cast<unsigned long>(-1);
    std::vector<std::uint8_t> m_vecEvents;
    ZVPThreadMutex m_eventMutex;
    std::condition_variable_any m_eventCondition;
};
