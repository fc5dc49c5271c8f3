#pragma once
// The one wait loop under both revisions' synchronous task managers: a table
// of sockets, each with at most one read and one write pending, a queue of
// tasks, and a poll(2) wait that serves any descriptor number. When a wait
// that saw no activity ends the loop, and whether anything else stops it, is
// the policy's decision (ZVIOWaitPolicyIf); what is reported, and in which
// words, is the owner's (ZVIOWaitEventsIf). Handler and Task are the owner's
// interfaces: Handler::CompleteTask(type, success, bytes) with a TaskType of
// read 0 and write 1, and Task::DoTask(). Not locked: one thread drives it.
#include "ZVResultCodes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <poll.h>
#include <vector>

enum class ZVIODirection
{
    kRead = 0,
    kWrite = 1,
};

class ZVIOWaitPolicyIf
{
public:
    // The loop is about to wait for I/O that was just started or resumed.
    virtual void restart() = 0;
    // Asked before every wait; true ends the loop as a time-out.
    virtual bool stopRequested() = 0;
    // The limit of the next wait in milliseconds; -1 waits without one.
    virtual int waitMilliseconds() = 0;
    // After a wait that saw no activity; true ends the loop as a time-out.
    virtual bool expired() = 0;
    // After a wait that a signal interrupted: true waits again, false fails
    // every pending operation.
    virtual bool retriesInterruptedWait() = 0;
    // Once the loop has ended: true runs every queued task, false the oldest.
    virtual bool drainsTasksAfterEnd() = 0;

protected:
    ~ZVIOWaitPolicyIf() = default;
};

class ZVIOWaitEventsIf
{
public:
    virtual void timedOut() = 0;
    virtual void waitFailed(int error) = 0;
    virtual void exceptionSet(int socket) = 0;
    virtual void transferFailed(int socket, ZVIODirection direction, int error) = 0;
    virtual void transferred(int socket, ZVIODirection direction, long bytes) = 0;
    virtual void dispatching(void const* task) = 0;

protected:
    ~ZVIOWaitEventsIf() = default;
};

// What one wait found: each polled socket's ready bits, or that the loop ends.
struct ZVIOWaitCycle
{
    std::vector<pollfd> polled; // ordered by descriptor
    bool ended = false;
    unsigned long result = eRC_Success;
    short ready(int socket) const;
};

// Waits until a polled socket is ready, or the policy or the thread's
// deadline (ZVIODeadline.h) ends the loop. Where
// stop signals are watched (below), a stop signal (zvSignalWakeNotify,
// ZVSignalWait.h), before or during the wait, ends it as a failed wait
// (ECANCELED) that fails every pending operation.
// Process-wide, off at start: a program whose stop must cut its server
// calls short turns it on; one that still talks to its servers after a
// cancel (a backend ending its upload) leaves it off.
void zvIOWaitWatchStopSignal(bool on);

ZVIOWaitCycle zvIOWait(std::vector<pollfd> polled, ZVIOWaitPolicyIf& policy, ZVIOWaitEventsIf& events);

// One non-blocking recv or send that never raises SIGPIPE; none when it
// would block after all (a spurious wake-up or an interrupt).
std::optional<long> zvIOTransfer(int socket, ZVIODirection direction, void* buffer, unsigned long bytes,
                                 ZVIOWaitEventsIf& events);

template <class Handler, class Task>
class ZVIOWaitLoop
{
public:
    static constexpr std::size_t kMaxHandles = 1024;

    struct Operation
    {
        bool pending = false;
        unsigned long bytes = 0;
        void* buffer = nullptr;
        long result = 0; // bytes moved, 0 at the end of the stream, or -1
    };

    struct IOHandle
    {
        int socket = -1;
        Handler* handler = nullptr;
        Operation write;
        Operation read;
        Operation& operation(ZVIODirection direction) { return direction == ZVIODirection::kRead ? read : write; }
    };

    // 0; 200 when the socket is registered already; 1 when the table is full.
    unsigned long add(int socket, Handler* handler)
    {
        if (m_handles.count(socket) != 0)
            return eRC_IO_HandleAlreadyRegistered;
        if (m_handles.size() >= kMaxHandles)
            return eRC_Fail;
        IOHandle& handle = m_handles[socket];
        handle.socket = socket;
        handle.handler = handler;
        return eRC_Success;
    }

    void remove(int socket) { m_handles.erase(socket); }

    // 0; 201 for an unknown socket; 202/203 when that direction is busy.
    unsigned long start(ZVIODirection direction, int socket, unsigned long bytes, void* buffer)
    {
        auto const found = m_handles.find(socket);
        if (found == m_handles.end())
            return eRC_IO_HandleNotRegistered;
        Operation& operation = found->second.operation(direction);
        if (operation.pending)
            return direction == ZVIODirection::kRead ? eRC_IO_ReadAlreadyInProgress : eRC_IO_WriteAlreadyInProgress;
        operation.pending = true;
        operation.bytes = bytes;
        operation.buffer = buffer;
        return eRC_Success;
    }

    void schedule(Task* task) { m_tasks.push_back(task); }
    void cancel(Task* task) { m_tasks.erase(std::remove(m_tasks.begin(), m_tasks.end(), task), m_tasks.end()); }

    bool pending() const
    {
        return !m_tasks.empty() || std::any_of(m_handles.begin(), m_handles.end(), [](auto const& entry) {
            return entry.second.read.pending || entry.second.write.pending;
        });
    }

    // Runs queued tasks and the pending I/O until nothing is pending (0), or
    // until the policy ends the loop: every pending operation then fails,
    // queued tasks run as the policy says, and the result is 13 for a
    // time-out, 0 after a failed wait.
    unsigned long run(ZVIOWaitPolicyIf& policy, ZVIOWaitEventsIf& events)
    {
        for (;;) {
            if (!pending() || runQueuedTasks(events))
                return eRC_Success;
            policy.restart();
            ZVIOWaitCycle const cycle = zvIOWait(polledSockets(), policy, events);
            pass(ZVIODirection::kRead, cycle, events);
            pass(ZVIODirection::kWrite, cycle, events);
            if (cycle.ended) {
                if (policy.drainsTasksAfterEnd())
                    runQueuedTasks(events);
                else if (!m_tasks.empty())
                    runTask(events);
                return cycle.result;
            }
        }
    }

private:
    // True when the tasks left nothing pending. Tasks that a task queues run
    // in the same pass.
    bool runQueuedTasks(ZVIOWaitEventsIf& events)
    {
        while (!m_tasks.empty()) {
            runTask(events);
            if (!pending())
                return true;
        }
        return false;
    }

    // The oldest task is taken off the queue first, so that it may queue itself again.
    void runTask(ZVIOWaitEventsIf& events)
    {
        Task* const task = m_tasks.front();
        m_tasks.pop_front();
        events.dispatching(task);
        task->DoTask();
    }

    std::vector<pollfd> polledSockets() const
    {
        std::vector<pollfd> polled;
        for (auto const& [socket, handle] : m_handles)
            if (handle.read.pending || handle.write.pending)
                polled.push_back({socket,
                                  static_cast<short>((handle.read.pending ? POLLIN : 0) |
                                                     (handle.write.pending ? POLLOUT : 0) | POLLPRI),
                                  0});
        return polled;
    }

    // The next entry is found after the current one's completion, so a
    // completion may remove any entry, its own or another.
    void pass(ZVIODirection direction, ZVIOWaitCycle const& cycle, ZVIOWaitEventsIf& events)
    {
        for (auto entry = m_handles.begin(); entry != m_handles.end();) {
            int const socket = entry->first;
            if (entry->second.operation(direction).pending)
                complete(entry->second, direction, cycle, events);
            entry = m_handles.upper_bound(socket);
        }
    }

    // Exactly one completion once the loop ended or the socket was seen in
    // error or ready; otherwise the operation stays pending.
    void complete(IOHandle& handle, ZVIODirection direction, ZVIOWaitCycle const& cycle, ZVIOWaitEventsIf& events)
    {
        constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
        constexpr short kWritable = POLLOUT | POLLHUP | POLLERR;
        Operation& operation = handle.operation(direction);
        short const ready = cycle.ready(handle.socket);
        bool const exception = !cycle.ended && (ready & POLLPRI) != 0;
        long done = 0;
        if (exception) {
            events.exceptionSet(handle.socket);
        } else if (!cycle.ended) {
            if ((ready & (direction == ZVIODirection::kRead ? kReadable : kWritable)) == 0)
                return;
            std::optional<long> const moved =
                zvIOTransfer(handle.socket, direction, operation.buffer, operation.bytes, events);
            if (!moved)
                return;
            done = operation.result = *moved;
        }
        Handler* const handler = handle.handler;
        operation.pending = false;
        operation.bytes = 0;
        operation.buffer = nullptr;
        handler->CompleteTask(static_cast<typename Handler::TaskType>(direction),
                              !cycle.ended && !exception && done != -1, static_cast<unsigned long>(done));
    }

    std::deque<Task*> m_tasks;
    std::map<int, IOHandle> m_handles;
};
