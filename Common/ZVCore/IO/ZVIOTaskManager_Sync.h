#pragma once
// Drives the reads and writes of its registered sockets, and a queue of user
// tasks, from the thread that calls DoPendingIO: one poll(2) per cycle
// serves every socket, whatever its descriptor number. Not locked: the
// registration, the I/O starts, the queue and every completion belong to
// that one thread. Buffers stay the callers'; nothing is copied.
#include "ZVIOInterfaces.h"

#include <deque>
#include <map>
#include <optional>
#include <poll.h>
#include <vector>

class ZVIOTaskManager_Sync final : public ZVIOTaskManagerIf,
                                   public ZVSyncIOControllerIf,
                                   public ZVUserTaskScheduleIf,
                                   public ZVUserTaskCancelIf
{
public:
    // At most this many sockets are registered at once.
    static constexpr std::size_t kMaxHandles = 1024;

    struct IOHandle
    {
        int socket = -1;
        ZVIOCompletionHandlerIf* handler = nullptr;
        bool writePending = false;
        unsigned long writeBytes = 0;
        void* writeBuffer = nullptr;
        long writeResult = 0; // bytes sent or -1
        bool readPending = false;
        unsigned long readBytes = 0;
        void* readBuffer = nullptr;
        long readResult = 0; // bytes received, 0 at the end of the stream, or -1
    };

    ZVIOTaskManager_Sync() = default;
    ~ZVIOTaskManager_Sync() = default;
    ZVIOTaskManager_Sync(ZVIOTaskManager_Sync const&) = delete;
    ZVIOTaskManager_Sync& operator=(ZVIOTaskManager_Sync const&) = delete;

    unsigned long RegisterForIOCompletion(int socket, ZVIOCompletionHandlerIf* handler) override;
    void HandleClosed(int socket) override;
    bool ShutdownIfNotInHandler(int socket) override;
    unsigned long StartIO(ZVIOCompletionHandlerIf::TaskType type, int socket, unsigned long bytes,
                          void* buffer) override;
    void SetSuccessTracing(bool on) override { m_successTracing = on; }

    bool IOIsPending() override;
    // Runs queued tasks, then waits for the pending I/O (each wait limited to
    // timeoutSeconds, 0: no limit) and completes it, until nothing is pending.
    // A wait that runs out or fails fails every pending operation and runs
    // one queued task; the result is then 13 for a time-out, 0 otherwise.
    unsigned long DoPendingIO(unsigned long timeoutSeconds) override;

    unsigned long ScheduleTask(ZVTaskIf* task) override;
    void CancelUserTask(ZVTaskIf* task) override;

private:
    // What one wait found: the sockets' ready bits, or that it aborted.
    struct Cycle
    {
        std::vector<pollfd> polled; // ordered by descriptor
        bool aborted = false;
        unsigned long result = 0;
        short ready(int socket) const;
    };

    bool runQueuedTasks();
    void runTask(ZVTaskIf* task);
    Cycle waitForSockets(unsigned long timeoutSeconds);
    void pass(ZVIOCompletionHandlerIf::TaskType type, Cycle const& cycle);
    void complete(IOHandle& handle, ZVIOCompletionHandlerIf::TaskType type, Cycle const& cycle);
    std::optional<long> transfer(IOHandle& handle, ZVIOCompletionHandlerIf::TaskType type);

    std::deque<ZVTaskIf*> m_tasks;
    std::map<int, IOHandle> m_handles;
    bool m_successTracing = false;
};
