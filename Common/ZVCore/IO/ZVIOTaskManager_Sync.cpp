/*
 * Adapts the shared wait loop to the manager interfaces: each call forwards to m_loop and traces
 * the outcome, failures always and successes only while success tracing is on. DoPendingIO pairs a
 * per-wait time-out policy with an events object that turns the loop's reports into trace lines.
 * The events object reads the manager's flag by reference, so a handler that switches tracing
 * during a run changes the lines that follow.
 */
#include "ZVIOTaskManager_Sync.h"

#include "ZVResultCodes.h"
#include "ZVTraceIf.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

// The trace lines keep the wording that readers of older traces know, "select"
// and "FD_SETSIZE" included, although the wait is a poll(2) over any descriptor.

namespace {

std::wstring pointerText(void const* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%.8lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pointer)));
    // Widens the formatted ASCII characters one by one into the wide string.
    return {text, text + std::char_traits<char>::length(text)};
}

// Descriptors in hexadecimal without prefix; the record's stream goes back
// to decimal for whatever follows.
struct Hex
{
    int value;
};

ZVTrace& operator<<(ZVTrace& trace, Hex hex)
{
    // Resets the stream to decimal so later numbers in the same record, such as nBytes, stay
    // decimal; a value of 26 prints as 1a.
    return trace << std::hex << hex.value << std::dec;
}

// Each wait may last the whole time-out (0: no limit); one that runs out
// ends the loop, as does a failed one, and only the oldest task runs after.
class PerWaitTimeout final : public ZVIOWaitPolicyIf
{
public:
    explicit PerWaitTimeout(unsigned long timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

    void restart() override {}
    bool stopRequested() override { return false; }
    int waitMilliseconds() override
    {
        // poll(2) takes -1 as no limit.
        if (m_timeoutSeconds == 0)
            return -1;
        // Caps large values so the product cannot overflow int: 3 seconds gives 3000, and anything
        // from INT_MAX / 1000 up gives INT_MAX.
        return m_timeoutSeconds >= INT_MAX / 1000 ? INT_MAX : static_cast<int>(m_timeoutSeconds * 1000);
    }
    // A wait that saw no activity always ends the loop, so each DoPendingIO allows one silent wait
    // at most.
    bool expired() override { return true; }
    // An interrupted poll fails every pending operation instead of waiting again.
    bool retriesInterruptedWait() override { return false; }
    // Only the oldest queued task runs after the loop ends.
    bool drainsTasksAfterEnd() override { return false; }

private:
    unsigned long m_timeoutSeconds;
};

void traceLine(ZVSeverity severity, std::wstring const& text)
{
    // Always emitted; callers check m_successTracing first where a line reports success.
    zvTraceIf(true, severity, [&](ZVTrace& record) { record << text; });
}

// The words before the descriptor of a StartIO line.
std::wstring startText(unsigned long result, bool reading, ZVIOCompletionHandlerIf::TaskType type)
{
    // Only the not-registered case names the task type, as its integer; success and any other code
    // fall to the default.
    switch (result) {
    case eRC_IO_HandleNotRegistered:
        return L"returning eRC_IO_HandleNotRegistered.  nTaskType = " + std::to_wstring(static_cast<int>(type)) +
               L", h = ";
    case eRC_IO_ReadAlreadyInProgress:
        return L"returning eRC_IO_ReadAlreadyInProgress.  h = ";
    case eRC_IO_WriteAlreadyInProgress:
        return L"returning eRC_IO_WriteAlreadyInProgress.  h = ";
    default:
        return reading ? L"Read operation started.  h = " : L"Write operation started.  h = ";
    }
}

} // namespace

unsigned long ZVIOTaskManager_Sync::RegisterForIOCompletion(int socket, ZVIOCompletionHandlerIf* handler)
{
    // add returns eRC_Fail when kMaxHandles sockets are registered and
    // eRC_IO_HandleAlreadyRegistered for a duplicate; the trace picks its wording by eRC_Fail
    // alone.
    unsigned long const result = m_loop.add(socket, handler);
    if (result == eRC_Success)
        return result;
    zvTraceIf(true, eZVSeverityError, [&](ZVTrace& record) {
        record << L"[ZVIOTaskManager_Sync::RegisterForIOCompletion] "
               << (result == eRC_Fail ? "There are already FD_SETSIZE handles registered.  Returning eRC_Fail.  "
                                      : "returning eRC_IO_HandleAlreadyRegistered.  ")
               << L"h = " << Hex{socket} << L", pHandler = " << pointerText(handler);
    });
    return result;
}

bool ZVIOTaskManager_Sync::ShutdownIfNotInHandler(int socket)
{
    // Removes the socket at once and always reports true; nothing checks whether a handler is
    // running.
    HandleClosed(socket);
    return true;
}

unsigned long ZVIOTaskManager_Sync::StartIO(ZVIOCompletionHandlerIf::TaskType type, int socket, unsigned long bytes,
                                            void* buffer)
{
    bool const reading = type == ZVIOCompletionHandlerIf::eRead;
    unsigned long const result =
        m_loop.start(reading ? ZVIODirection::kRead : ZVIODirection::kWrite, socket, bytes, buffer);
    // Failures are traced regardless of the flag, successes only with success tracing on.
    if (result != eRC_Success || m_successTracing)
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"[ZVIOTaskManager_Sync::StartIO] " << startText(result, reading, type);
            record << Hex{socket} << L", nBytes = " << bytes << L", pBuffer = " << pointerText(buffer);
        });
    return result;
}

unsigned long ZVIOTaskManager_Sync::ScheduleTask(ZVTaskIf* task)
{
    // The task joins the back of the queue; a pointer queued twice runs twice, and CancelUserTask
    // removes every copy.
    m_loop.schedule(task);
    if (m_successTracing)
        traceLine(eZVSeverityTrace,
                  L"[ZVIOTaskManager_Sync::ScheduleTask] Scheduling user task.  pTask = " + pointerText(task));
    // Queuing cannot fail, so the result is always eRC_Success.
    return eRC_Success;
}

class ZVIOTaskManager_Sync::Events final : public ZVIOWaitEventsIf
{
public:
    explicit Events(bool const& successTracing) : m_successTracing(successTracing) {}

    void timedOut() override
    {
        traceLine(eZVSeverityWarning, L"ZVIOTaskManager_Sync::DoPendingIO: operation timed out.");
    }
    void waitFailed(int error) override
    {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: select failed.  Last error = " << error;
        });
    }
    void exceptionSet(int socket) override
    {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: ExceptFD is set.  socket = " << Hex{socket};
        });
    }
    void transferFailed(int socket, ZVIODirection direction, int error) override
    {
        bool const reading = direction == ZVIODirection::kRead;
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: " << (reading ? L"recv" : L"send") << L" failed.  socket = "
                   << Hex{socket} << (reading ? L", " : L"") << L"Last error = " << error;
        });
    }
    void transferred(int socket, ZVIODirection direction, long bytes) override
    {
        // The flag is the trace condition itself, read through the reference at each completion.
        zvTraceIf(m_successTracing, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: "
                   << (direction == ZVIODirection::kRead ? L"Read operation completed.  bytes read = "
                                                         : L"Write operation completed.  bytes written = ")
                   << bytes << L", socket = " << Hex{socket};
        });
    }
    void dispatching(void const* task) override
    {
        if (m_successTracing)
            traceLine(eZVSeverityTrace,
                      L"ZVIOTaskManager_Sync::DoPendingIO: Dispatching user task.  pTask = " + pointerText(task));
    }

private:
    bool const& m_successTracing; // the manager's, which a handler may switch
};

unsigned long ZVIOTaskManager_Sync::DoPendingIO(unsigned long timeoutSeconds)
{
    // Built anew for each call, so nothing carries over between calls; both objects live only for
    // the run.
    PerWaitTimeout policy(timeoutSeconds);
    Events events(m_successTracing);
    // eRC_Success when nothing is left pending or a wait failed or was stopped by the signal;
    // eRC_Timeout when a silent wait or the thread's deadline ended the loop.
    return m_loop.run(policy, events);
}
