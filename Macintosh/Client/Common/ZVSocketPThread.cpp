/*
 * Implements the socket-driven worker's life: zvStartTraced makes the wake-up pair and then starts
 * the thread, other threads wake it through zvWakeup, and the thread waits on that pair and its
 * own socket in zvWaitForSockets. Shutdown runs from zvSignalShutdown (state 2 to 3 plus a wake-up
 * byte), through the thread's zvBroadcastShutdown (state 1, waiters released), to the join and the
 * closing of the pair in zvTerminate. m_stateMutex guards the state and its condition, while
 * m_wakeupSendMutex keeps the sending end from being closed during a write.
 */
#include "ZVSocketPThread.h"

#include "zvCException.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <exception>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ZVSocketPThread::ZVSocketPThread(std::string name) : m_strThreadName(std::move(name)) {}

ZVSocketPThread::~ZVSocketPThread()
{
    // Joins a thread that zvTerminate did not join; this blocks until zvThreadRun returns.
    if (m_thread.joinable())
        m_thread.join();
}

void ZVSocketPThread::zvWakeupSocInit()
{
    ZVFdPair pair;
    // Non-blocking ends let zvWakeup's send report EAGAIN instead of blocking on a full pair, and
    // let zvDrainWakeup's read stop with EAGAIN once it is empty; close-on-exec keeps both ends
    // out of spawned programs.
    if (!zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC)) {
        zvCException error(76002, "Failed to create wakeup socket pair. errno=%1 m_strThreadName='%2'.", __FILE__,
                           __LINE__);
        // The order of zvAddMsg calls fills %1 with errno and %2 with the name.
        error.zvAddMsg(errno);
        error.zvAddMsg(m_strThreadName);
        throw error;
    }
    // The first end is the one the thread polls and drains; the second is the one zvWakeup writes
    // to.
    m_wakeupReceive = std::move(pair.first);
    m_wakeupSend = std::move(pair.second);
}

void ZVSocketPThread::zvCreateThread()
{
    {
        // The state is running before the thread exists, so a zvSignalShutdown made straight after
        // the start sees state 2 even if the thread has not yet been scheduled.
        std::lock_guard const lock(m_stateMutex);
        m_eThreadState = kThreadRunning;
    }
    try {
        m_thread = std::thread([this] { zvThreadRun(); });
    } catch (std::system_error const& failure) {
        {
            std::lock_guard const lock(m_stateMutex);
            m_eThreadState = kThreadStopped;
        }
        zvCException error(76030, "Failed to create thread. errno=%1 m_strThreadName='%2'.", __FILE__, __LINE__);
        error.zvAddMsg(failure.code().value());
        error.zvAddMsg(m_strThreadName);
        throw error;
    }
}

int ZVSocketPThread::zvSignalShutdown()
{
    std::lock_guard const lock(m_stateMutex);
    if (m_eThreadState != kThreadRunning) {
        zvErrorLog().LogPrintf("Wrong thread state - exiting. m_eThreadState=%d", m_eThreadState);
        return 76050;
    }
    m_eThreadState = kThreadStopping;
    return zvWakeup();
}

void ZVSocketPThread::zvWaitForShutdown()
{
    std::unique_lock lock(m_stateMutex);
    m_stateCondition.wait(lock, [this] { return m_eThreadState == kThreadStopped; });
}

void ZVSocketPThread::zvTerminate()
{
    // Waits only when the stop signal went out; a thread already stopping or stopped, or a failed
    // signal, goes straight to the join.
    if (zvThreadState() == kThreadRunning && zvSignalShutdown() == 0)
        zvWaitForShutdown();
    if (m_thread.joinable())
        m_thread.join();
    // The pair closes only after the join, so the thread never polls or reads a closed descriptor.
    closeWakeupPair();
}

void ZVSocketPThread::closeWakeupPair()
{
    // Under the send mutex, a concurrent zvWakeup either writes before the close or finds no
    // handle and returns 76040.
    std::lock_guard const lock(m_wakeupSendMutex);
    m_wakeupSend.reset();
    m_wakeupReceive.reset();
}

int ZVSocketPThread::zvWakeup()
{
    std::lock_guard const lock(m_wakeupSendMutex);
    if (!m_wakeupSend) {
        zvErrorLog().LogPrintf("Client socket is invalid - exiting.");
        return 76040;
    }
    // A full pair already holds a byte that will wake the thread.
    if (::send(m_wakeupSend.get(), "w", 1, MSG_NOSIGNAL) == 1 || errno == EAGAIN)
        return 0;
    // MSG_NOSIGNAL turns a closed peer into EPIPE here instead of a SIGPIPE for the process.
    zvErrorLog().LogPrintf("Send failed. errno=%d", errno);
    return -1;
}

void ZVSocketPThread::zvBroadcastShutdown()
{
    std::lock_guard const lock(m_stateMutex);
    // notify_all releases every caller blocked in zvWaitForShutdown, not just one.
    m_eThreadState = kThreadStopped;
    m_stateCondition.notify_all();
}

int ZVSocketPThread::zvThreadState()
{
    std::lock_guard const lock(m_stateMutex);
    return m_eThreadState;
}

ZVSocketPThreadWait ZVSocketPThread::zvWaitForSockets(int socket, short events, std::chrono::milliseconds timeout)
{
    // The wake-up end is always entry 0; with count 1 poll looks only at it, so a socket of -1 is
    // never passed.
    pollfd fds[2] = {{m_wakeupReceive.get(), POLLIN, 0}, {socket, events, 0}};
    nfds_t const count = socket >= 0 ? 2 : 1;
    ZVSocketPThreadWait wait;
    // poll takes -1 as no limit, so every negative time-out maps to it.
    wait.result = ::poll(fds, count, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (wait.result > 0) {
        // revents are read only when poll reported readiness; on a time-out or failure wokenUp
        // stays false and socketEvents 0.
        wait.wokenUp = (fds[0].revents & POLLIN) != 0;
        wait.socketEvents = count == 2 ? fds[1].revents : 0;
    }
    return wait;
}

// What is left after an interrupted wait rounds up: rounded down, the last
// fraction of a millisecond would end the sleep before its time.
void ZVSocketPThread::zvSleepUnlessWoken(std::chrono::milliseconds time)
{
    auto const deadline = std::chrono::steady_clock::now() + time;
    for (auto left = time; left.count() > 0;
         left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())) {
        // Example: 100 ms interrupted by a signal after 40.3 ms leaves ceil(59.7) = 60 ms for the
        // next wait.
        ZVSocketPThreadWait const wait = zvWaitForSockets(-1, 0, left);
        // EINTR loops with the rest of the time; any other poll failure ends the sleep early, and
        // a time-out ends it when the recomputed rest is no longer positive.
        if (wait.wokenUp || (wait.result < 0 && errno != EINTR))
            return;
    }
}

void ZVSocketPThread::zvDrainWakeup()
{
    char buffer[64];
    // A full 64-byte read means more may wait, so it reads again; a short read ends the loop and
    // EINTR retries. Example: 128 queued bytes give two full reads, then EAGAIN.
    ssize_t got = 0;
    do
        got = ::read(m_wakeupReceive.get(), buffer, sizeof buffer);
    while (got == static_cast<ssize_t>(sizeof buffer) || (got < 0 && errno == EINTR));
    // EAGAIN is the normal end once the non-blocking socket is empty, so only other errors are
    // logged.
    if (got < 0 && errno != EAGAIN)
        zvErrorLog().LogPrintf("Socket error while reading data from wakeup socket. errno = %d", errno);
}

int ZVSocketPThread::zvStartTraced(char const* function)
{
    int result = 0;
    zvCFunctionTracer tracer(function, &result, zvCFunctionTracer::eZVRetInt);
    try {
        // The pair is made first, so the thread never starts without its wake-up socket.
        zvWakeupSocInit();
        zvCreateThread();
    } catch (zvCException& error) {
        tracer.Trace(error, "");
        result = error.zvGetErrorCode();
    } catch (...) {
        tracer.Trace("Unknown exception.", true);
        result = -2;
    }
    return result;
}

void ZVSocketPThread::zvServeTraced(zvCFunctionTracer& tracer, std::function<void()> const& serve)
{
    try {
        serve();
    } catch (zvCException& error) {
        tracer.Trace(error, "");
    } catch (std::exception const& error) {
        tracer.Trace("STL exception:", error.what(), true);
    } catch (...) {
        tracer.Trace("Unknown exception.", true);
    }
}
