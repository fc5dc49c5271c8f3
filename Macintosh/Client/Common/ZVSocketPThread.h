#pragma once
// A socket-driven worker thread: it waits in poll() on its own sockets and
// on the receiving end of a private wake-up pair (socketpair, AF_UNIX: no
// other process can reach it), through which other threads wake it.
// State (m_eThreadState): 1 stopped, 2 running, 3 stopping. The thread is
// joinable: zvTerminate, from another thread, stops it, joins it and
// closes the pair; the derived zvThreadRun ends with zvBroadcastShutdown.
// Set-up failures throw zvCException.
#include "ZVScopedFd.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class zvCFunctionTracer;

// What a wait of the thread found.
struct ZVSocketPThreadWait
{
    int result = 0;         // poll's: -1 failed (errno set), 0 timed out, else ready
    short socketEvents = 0; // revents of the thread's own socket
    bool wokenUp = false;   // the wake-up socket is readable
};

class ZVSocketPThread
{
public:
    enum
    {
        kThreadStopped = 1,
        kThreadRunning = 2,
        kThreadStopping = 3,
    };

    explicit ZVSocketPThread(std::string name);
    virtual ~ZVSocketPThread();
    ZVSocketPThread(ZVSocketPThread const&) = delete;
    ZVSocketPThread& operator=(ZVSocketPThread const&) = delete;

    virtual long zvThreadRun() = 0;

    // Makes the wake-up pair; 76002 when it cannot.
    void zvWakeupSocInit();
    // Starts the thread in state 2; 76030 (state back to 1) when it cannot.
    void zvCreateThread();
    // 2 becomes 3 and the thread is woken: zvWakeup's result; any other
    // state gives 76050.
    int zvSignalShutdown();
    void zvWaitForShutdown();
    // Stops a running thread and waits for it, joins it, then closes the
    // pair. Never from the thread itself.
    void zvTerminate();
    // Writes one byte to the wake-up pair: 0, -1 when the write fails,
    // 76040 without a pair. Takes no lock but the wake-up send mutex.
    int zvWakeup();
    void zvBroadcastShutdown();
    int zvThreadState();

protected:
    // zvWakeupSocInit and zvCreateThread under a function tracer of the
    // caller's name: 0, the failure's code, or -2 for an unknown failure.
    int zvStartTraced(char const* function);
    // Waits for events on socket (none when -1) and for a wake-up; a
    // negative time-out waits without limit.
    ZVSocketPThreadWait zvWaitForSockets(int socket, short events, std::chrono::milliseconds timeout);
    // Sleeps for the time unless woken first (the byte stays to be seen).
    void zvSleepUnlessWoken(std::chrono::milliseconds time);
    // Reads the wake-up bytes that piled up.
    void zvDrainWakeup();
    // The one catch policy of every worker's zvThreadRun: runs serve, the
    // worker's loop, and writes whatever it throws to tracer (a zvCException
    // with its code and message, a standard exception with its text, anything
    // else as unknown). The exception ends the loop, never the process: the
    // worker's clean-up after this call still runs.
    static void zvServeTraced(zvCFunctionTracer& tracer, std::function<void()> const& serve);

    std::string const m_strThreadName;

private:
    void closeWakeupPair();

    ZVScopedFd m_wakeupReceive;
    std::thread m_thread;
    std::mutex m_stateMutex;
    std::condition_variable m_stateCondition;
    int m_eThreadState = kThreadStopped;
    ZVScopedFd m_wakeupSend;
    std::mutex m_wakeupSendMutex;
};
