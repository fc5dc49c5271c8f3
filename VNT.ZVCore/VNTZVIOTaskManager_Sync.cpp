/*
 * Puts the synchronous task manager on top of the core's ZVIOWaitLoop. Registration, I/O starts,
 * the task queue and its cancellation all pass straight to the loop; this file adds logging and
 * the wait policy. Each DoPendingIO builds a fresh IdleTickTimeout from the caller's time-out and
 * token, and a fresh Events logger, and hands both to the loop's run. The policy tells the loop
 * how long each wait lasts, when the time is up and whether to stop, and Events turns the loop's
 * reports into log lines.
 */
#include "VNTZVIOTaskManager_Sync.h"

#include "VNTResultCodes.h"

#include <chrono>
#include <climits>

namespace VNTZVCore {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

using Clock = std::chrono::steady_clock;

// A one-second tick; the time-out counts from the last activity, and the
// token ends the wait before any tick. A token that can be cancelled is
// looked at every quarter second instead, so that whoever cancels (a
// library shutting down) waits no longer than that for a silent peer.
class IdleTickTimeout final : public ZVIOWaitPolicyIf
{
public:
    // The time-out is capped at INT_MAX seconds, about 68 years, so now() plus the time-out stays
    // within the steady clock's nanosecond range; an unsigned long maximum would overflow it.
    IdleTickTimeout(unsigned long timeoutSeconds, VNT::Cancellation::Token token)
        : m_timeout(std::chrono::seconds(std::min<unsigned long>(timeoutSeconds, INT_MAX))), m_token(std::move(token))
    {
    }

    // Moves the deadline a full time-out past the present, so only idle time counts toward expiry.
    void restart() override { m_deadline = Clock::now() + m_timeout; }
    bool stopRequested() override { return m_token.isCancelled(); }
    // Example: a cancellable token gives 250 ms per wait, so a cancel is seen within a quarter
    // second instead of one second.
    int waitMilliseconds() override { return m_token.isCancellable() ? 250 : 1000; }
    // A time-out of 0 never expires: the count check turns expiry off completely.
    bool expired() override { return m_timeout.count() != 0 && Clock::now() >= m_deadline; }
    // Both are always true: a wait cut short by a signal is repeated, and after a time-out or a
    // cancel the queued tasks run once more.
    bool retriesInterruptedWait() override { return true; }
    bool drainsTasksAfterEnd() override { return true; }

private:
    std::chrono::seconds m_timeout;
    VNT::Cancellation::Token m_token;
    Clock::time_point m_deadline;
};

} // namespace

class ZVIOTaskManager_Sync::Events final : public ZVIOWaitEventsIf
{
public:
    // Holds references to the manager's logger and tracing flag, so it lives only for one
    // DoPendingIO call, and a flag switched during the run takes effect at once.
    Events(std::shared_ptr<ILogger> const& logger, bool const& successTracing)
        : m_logger(logger), m_successTracing(successTracing)
    {
    }

    // The time-out, wait, exception and transfer failures are logged as warnings whatever the flag
    // says; transfers and task dispatches are logged only when tracing is on.
    void timedOut() override
    {
        LogMessage(m_logger, __FILE__, __LINE__, "DoPendingIO", ILogger::Warning, "Operation timed out.");
    }
    void waitFailed(int error) override
    {
        LogMessage(m_logger, __FILE__, __LINE__, "DoPendingIO", ILogger::Warning,
                   "select failed. Last error = ", error);
    }
    void exceptionSet(int fd) override
    {
        LogMessage(m_logger, __FILE__, __LINE__, "DoPendingIO", ILogger::Warning, "ExceptFD is set. socket = ", fd);
    }
    void transferFailed(int fd, ZVIODirection direction, int error) override
    {
        LogMessage(m_logger, __FILE__, __LINE__, "DoPendingIO", ILogger::Warning,
                   direction == ZVIODirection::kRead ? "recv" : "send", " failed. socket = ", fd,
                   ", Last error = ", error);
    }
    void transferred(int fd, ZVIODirection direction, long bytes) override
    {
        if (m_successTracing)
            LogMessage(m_logger, __FILE__, __LINE__, "DoPendingIO", ILogger::Trace,
                       direction == ZVIODirection::kRead ? "Read operation completed. bytes read = "
                                                         : "Write operation completed. bytes written = ",
                       bytes, ", socket = ", fd);
    }
    void dispatching(void const* task) override
    {
        if (m_successTracing)
            LogMessage(m_logger, __FILE__, __LINE__, "DoPendingIO", ILogger::Trace,
                       "Dispatching user task. pTask = ", task);
    }

private:
    std::shared_ptr<ILogger> const& m_logger;
    bool const& m_successTracing; // the manager's, which a handler may switch
};

ZVIOTaskManager_Sync::ZVIOTaskManager_Sync(std::shared_ptr<ILogger> logger) : m_logger(std::move(logger)) {}

unsigned long ZVIOTaskManager_Sync::RegisterForIOCompletion(int fd, ZVIOCompletionHandlerIf* handler)
{
    // A double registration gets its own message, and any other failure is logged with the
    // FD_SETSIZE text whatever its cause.
    unsigned long const result = m_loop.add(fd, handler);
    if (result == eRC_IO_HandleAlreadyRegistered)
        LogMessage(m_logger, __FILE__, __LINE__, __func__, ILogger::Error,
                   "returning eRC_IO_HandleAlreadyRegistered.  h = ", fd,
                   ", pHandler = ", static_cast<void const*>(handler));
    else if (result != eRC_Success)
        LogMessage(m_logger, __FILE__, __LINE__, __func__, ILogger::Error,
                   "There are already FD_SETSIZE handles registered.  Returning eRC_Fail.  h = ", fd,
                   ", pHandler = ", static_cast<void const*>(handler));
    return result;
}

bool ZVIOTaskManager_Sync::ShutdownIfNotInHandler(int fd)
{
    // Removes the descriptor at once and always reports true.
    HandleClosed(fd);
    return true;
}

unsigned long ZVIOTaskManager_Sync::StartIO(ZVIOCompletionHandlerIf::TaskType type, int fd, unsigned long bytes,
                                            void* buffer)
{
    // Any task type other than eRead is treated as a write.
    ZVIODirection const direction =
        type == ZVIOCompletionHandlerIf::eRead ? ZVIODirection::kRead : ZVIODirection::kWrite;
    unsigned long const result = m_loop.start(direction, fd, bytes, buffer);
    logStart(result, type, fd, bytes, buffer);
    return result;
}

void ZVIOTaskManager_Sync::logStart(unsigned long result, ZVIOCompletionHandlerIf::TaskType type, int fd,
                                    unsigned long bytes, void const* buffer)
{
    char const* text =
        type == ZVIOCompletionHandlerIf::eRead ? "Read operation started. " : "Write operation started. ";
    // The three known refusals are always logged as warnings. Any other result is logged only
    // under tracing, with its start text, at Trace when it succeeded.
    if (result == eRC_IO_HandleNotRegistered)
        text = "returning eRC_IO_HandleNotRegistered. ";
    else if (result == eRC_IO_ReadAlreadyInProgress)
        text = "returning eRC_IO_ReadAlreadyInProgress. ";
    else if (result == eRC_IO_WriteAlreadyInProgress)
        text = "returning eRC_IO_WriteAlreadyInProgress. ";
    else if (!m_successTracing)
        return;
    LogMessage(m_logger, __FILE__, __LINE__, "StartIO", result == eRC_Success ? ILogger::Trace : ILogger::Warning, text,
               "nTaskType = ", static_cast<int>(type), ", h = ", fd, ", nBytes = ", bytes, ", pBuffer = ", buffer);
}

unsigned long ZVIOTaskManager_Sync::ScheduleTask(ZVTaskIf* task)
{
    // The loop's schedule returns nothing, so scheduling always reports success.
    m_loop.schedule(task);
    if (m_successTracing)
        LogMessage(m_logger, __FILE__, __LINE__, __func__, ILogger::Trace,
                   "Scheduling user task. pTask = ", static_cast<void const*>(task));
    return eRC_Success;
}

unsigned long ZVIOTaskManager_Sync::DoPendingIO(unsigned long timeoutSeconds, VNT::Cancellation::Token token)
{
    IdleTickTimeout policy(timeoutSeconds, std::move(token));
    Events events(m_logger, m_successTracing);
    return m_loop.run(policy, events);
}

} // namespace VNTZVCore
