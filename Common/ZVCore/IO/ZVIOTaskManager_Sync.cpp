#include "ZVIOTaskManager_Sync.h"

#include "ZVResultCodes.h"
#include "ZVTraceIf.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sys/socket.h>

// The trace lines keep the wording that readers of older traces know, "select"
// and "FD_SETSIZE" included, although the wait is a poll(2) over any descriptor.

namespace {

std::wstring pointerText(void const* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%.8lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pointer)));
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
    return trace << std::hex << hex.value << std::dec;
}

constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
constexpr short kWritable = POLLOUT | POLLHUP | POLLERR;
constexpr short kException = POLLPRI;

// A wait limit in milliseconds for poll(2); 0 seconds waits without one.
int waitMilliseconds(unsigned long timeoutSeconds)
{
    if (timeoutSeconds == 0)
        return -1;
    return timeoutSeconds >= INT_MAX / 1000 ? INT_MAX : static_cast<int>(timeoutSeconds * 1000);
}

void traceLine(ZVSeverity severity, std::wstring const& text)
{
    zvTraceIf(true, severity, [&](ZVTrace& record) { record << text; });
}

} // namespace

unsigned long ZVIOTaskManager_Sync::RegisterForIOCompletion(int socket, ZVIOCompletionHandlerIf* handler)
{
    char const* refusal = nullptr;
    unsigned long result = eRC_Success;
    if (m_handles.count(socket) != 0) {
        refusal = "returning eRC_IO_HandleAlreadyRegistered.  ";
        result = eRC_IO_HandleAlreadyRegistered;
    } else if (m_handles.size() >= kMaxHandles) {
        refusal = "There are already FD_SETSIZE handles registered.  Returning eRC_Fail.  ";
        result = eRC_Fail;
    }
    if (refusal == nullptr) {
        IOHandle& handle = m_handles[socket];
        handle.socket = socket;
        handle.handler = handler;
        return eRC_Success;
    }
    zvTraceIf(true, eZVSeverityError, [&](ZVTrace& record) {
        record << L"[ZVIOTaskManager_Sync::RegisterForIOCompletion] " << refusal << L"h = " << Hex{socket}
               << L", pHandler = " << pointerText(handler);
    });
    return result;
}

void ZVIOTaskManager_Sync::HandleClosed(int socket)
{
    m_handles.erase(socket);
}

bool ZVIOTaskManager_Sync::ShutdownIfNotInHandler(int socket)
{
    HandleClosed(socket);
    return true;
}

unsigned long ZVIOTaskManager_Sync::StartIO(ZVIOCompletionHandlerIf::TaskType type, int socket, unsigned long bytes,
                                            void* buffer)
{
    auto const found = m_handles.find(socket);
    auto fields = [&](ZVTrace& record) {
        record << Hex{socket} << L", nBytes = " << bytes << L", pBuffer = " << pointerText(buffer);
    };
    if (found == m_handles.end()) {
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"[ZVIOTaskManager_Sync::StartIO] returning eRC_IO_HandleNotRegistered.  nTaskType = "
                   << static_cast<int>(type) << L", h = ";
            fields(record);
        });
        return eRC_IO_HandleNotRegistered;
    }
    IOHandle& handle = found->second;
    bool const reading = type == ZVIOCompletionHandlerIf::eRead;
    bool& pending = reading ? handle.readPending : handle.writePending;
    if (pending) {
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"[ZVIOTaskManager_Sync::StartIO] "
                   << (reading ? L"returning eRC_IO_ReadAlreadyInProgress.  "
                               : L"returning eRC_IO_WriteAlreadyInProgress.  ")
                   << L"h = ";
            fields(record);
        });
        return reading ? eRC_IO_ReadAlreadyInProgress : eRC_IO_WriteAlreadyInProgress;
    }
    pending = true;
    (reading ? handle.readBytes : handle.writeBytes) = bytes;
    (reading ? handle.readBuffer : handle.writeBuffer) = buffer;
    if (m_successTracing)
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"[ZVIOTaskManager_Sync::StartIO] "
                   << (reading ? L"Read operation started.  " : L"Write operation started.  ") << L"h = ";
            fields(record);
        });
    return eRC_Success;
}

unsigned long ZVIOTaskManager_Sync::ScheduleTask(ZVTaskIf* task)
{
    m_tasks.push_back(task);
    if (m_successTracing)
        traceLine(eZVSeverityTrace,
                  L"[ZVIOTaskManager_Sync::ScheduleTask] Scheduling user task.  pTask = " + pointerText(task));
    return eRC_Success;
}

void ZVIOTaskManager_Sync::CancelUserTask(ZVTaskIf* task)
{
    m_tasks.erase(std::remove(m_tasks.begin(), m_tasks.end(), task), m_tasks.end());
}

bool ZVIOTaskManager_Sync::IOIsPending()
{
    return !m_tasks.empty() || std::any_of(m_handles.begin(), m_handles.end(), [](auto const& entry) {
        return entry.second.readPending || entry.second.writePending;
    });
}

unsigned long ZVIOTaskManager_Sync::DoPendingIO(unsigned long timeoutSeconds)
{
    for (;;) {
        if (!IOIsPending() || runQueuedTasks())
            return eRC_Success;
        Cycle const cycle = waitForSockets(timeoutSeconds);
        pass(ZVIOCompletionHandlerIf::eRead, cycle);
        pass(ZVIOCompletionHandlerIf::eWrite, cycle);
        if (cycle.aborted) {
            if (!m_tasks.empty())
                runTask(m_tasks.front());
            return cycle.result;
        }
    }
}

// True when the tasks left nothing pending. Tasks that a task queues run in
// the same pass.
bool ZVIOTaskManager_Sync::runQueuedTasks()
{
    while (!m_tasks.empty()) {
        runTask(m_tasks.front());
        if (!IOIsPending())
            return true;
    }
    return false;
}

// Runs the oldest task, taken off the queue first so that it may queue itself again.
void ZVIOTaskManager_Sync::runTask(ZVTaskIf* task)
{
    m_tasks.pop_front();
    if (m_successTracing)
        traceLine(eZVSeverityTrace,
                  L"ZVIOTaskManager_Sync::DoPendingIO: Dispatching user task.  pTask = " + pointerText(task));
    task->DoTask();
}

short ZVIOTaskManager_Sync::Cycle::ready(int socket) const
{
    auto const found = std::lower_bound(polled.begin(), polled.end(), socket,
                                        [](pollfd const& entry, int fd) { return entry.fd < fd; });
    return found != polled.end() && found->fd == socket ? found->revents : 0;
}

ZVIOTaskManager_Sync::Cycle ZVIOTaskManager_Sync::waitForSockets(unsigned long timeoutSeconds)
{
    Cycle cycle;
    for (auto const& [socket, handle] : m_handles)
        if (handle.readPending || handle.writePending)
            cycle.polled.push_back({socket,
                                    static_cast<short>((handle.readPending ? POLLIN : 0) |
                                                       (handle.writePending ? POLLOUT : 0) | kException),
                                    0});
    int const ready = ::poll(cycle.polled.data(), cycle.polled.size(), waitMilliseconds(timeoutSeconds));
    bool const closedDescriptor = std::any_of(cycle.polled.begin(), cycle.polled.end(),
                                              [](pollfd const& entry) { return (entry.revents & POLLNVAL) != 0; });
    if (ready < 0 || closedDescriptor) {
        int const error = ready < 0 ? errno : EBADF;
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: select failed.  Last error = " << error;
        });
        cycle.aborted = true;
    } else if (ready == 0) {
        traceLine(eZVSeverityWarning, L"ZVIOTaskManager_Sync::DoPendingIO: operation timed out.");
        cycle.aborted = true;
        cycle.result = eRC_Timeout;
    }
    return cycle;
}

// A pass finds the next entry after the current one's completion, so a
// completion may remove any entry, its own or another.
void ZVIOTaskManager_Sync::pass(ZVIOCompletionHandlerIf::TaskType type, Cycle const& cycle)
{
    bool const reading = type == ZVIOCompletionHandlerIf::eRead;
    for (auto entry = m_handles.begin(); entry != m_handles.end();) {
        int const socket = entry->first;
        if (reading ? entry->second.readPending : entry->second.writePending)
            complete(entry->second, type, cycle);
        entry = m_handles.upper_bound(socket);
    }
}

// Exactly one completion once the cycle aborted or the socket was seen in
// error or ready; otherwise the operation stays pending.
void ZVIOTaskManager_Sync::complete(IOHandle& handle, ZVIOCompletionHandlerIf::TaskType type, Cycle const& cycle)
{
    bool const reading = type == ZVIOCompletionHandlerIf::eRead;
    short const ready = cycle.ready(handle.socket);
    long done = 0;
    if (cycle.aborted) {
    } else if ((ready & kException) != 0) {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: ExceptFD is set.  socket = " << Hex{handle.socket};
        });
    } else if ((ready & (reading ? kReadable : kWritable)) != 0) {
        std::optional<long> const transferred = transfer(handle, type);
        if (!transferred)
            return;
        done = *transferred;
    } else {
        return;
    }
    bool const success = !cycle.aborted && (ready & kException) == 0 && done != -1;
    ZVIOCompletionHandlerIf* const handler = handle.handler;
    (reading ? handle.readPending : handle.writePending) = false;
    (reading ? handle.readBytes : handle.writeBytes) = 0;
    (reading ? handle.readBuffer : handle.writeBuffer) = nullptr;
    handler->CompleteTask(type, success, static_cast<unsigned long>(done));
}

// One recv or send on a ready socket, traced; none when the call would block
// after all (a spurious wake-up), which leaves the operation pending. Neither may block the one
// thread that serves every socket (a short write completes as such), nor may
// a peer that left raise SIGPIPE.
std::optional<long> ZVIOTaskManager_Sync::transfer(IOHandle& handle, ZVIOCompletionHandlerIf::TaskType type)
{
    bool const reading = type == ZVIOCompletionHandlerIf::eRead;
    long const done = reading
                          ? ::recv(handle.socket, handle.readBuffer, handle.readBytes, MSG_DONTWAIT)
                          : ::send(handle.socket, handle.writeBuffer, handle.writeBytes, MSG_DONTWAIT | MSG_NOSIGNAL);
    int const error = errno;
    if (done == -1 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return std::nullopt;
    (reading ? handle.readResult : handle.writeResult) = done;
    if (done == -1) {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: " << (reading ? L"recv" : L"send") << L" failed.  socket = "
                   << Hex{handle.socket} << (reading ? L", " : L"") << L"Last error = " << error;
        });
    } else if (m_successTracing) {
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << L"ZVIOTaskManager_Sync::DoPendingIO: "
                   << (reading ? L"Read operation completed.  bytes read = "
                               : L"Write operation completed.  bytes written = ")
                   << done << L", socket = " << Hex{handle.socket};
        });
    }
    return done;
}
