#pragma once
// SIGTERM reaches the application through the process's self-pipe: the
// handler only notes the signal and marks the pipe (ZVSignalWait.h), and
// this watcher's thread, which waits on it, hands the signal to the
// application outside the handler, where tracing and asking the main loop
// to end are safe. SIGPIPE and SIGHUP are ignored.
//
// The thread handles the first signal and ends: the pipe's mark stays, so
// every blocking wait of the process, the server calls' included, now ends
// at once, which is what the shutdown that follows wants. Stop wakes and
// joins the thread.
#include "ZVScopedFd.h"

#include <functional>
#include <thread>

class ZVSignalWatcher
{
public:
    // Called on the watcher's thread with the signal's number.
    explicit ZVSignalWatcher(std::function<void(int)> onSignal);
    ~ZVSignalWatcher();
    ZVSignalWatcher(ZVSignalWatcher const&) = delete;
    ZVSignalWatcher& operator=(ZVSignalWatcher const&) = delete;

    // Installs the handlers (a failure is traced with the signal's name
    // and errno, and the others are still tried) and starts the thread.
    // False when the self-pipe or the thread cannot be made.
    bool Start();
    // Wakes the thread and joins it; nothing when it never started. The
    // handlers stay: a late SIGTERM only marks the pipe.
    void Stop();

private:
    void watch();

    std::function<void(int)> const m_onSignal;
    ZVFdPair m_stop;
    std::thread m_thread;
};
