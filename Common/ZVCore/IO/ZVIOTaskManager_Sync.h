#pragma once
// Drives the reads and writes of its registered sockets, and a queue of user
// tasks, from the thread that calls DoPendingIO: one poll(2) per cycle
// serves every socket, whatever its descriptor number. Not locked: the
// registration, the I/O starts, the queue and every completion belong to
// that one thread. Buffers stay the callers'; nothing is copied.
#include "ZVIOInterfaces.h"
#include "ZVIOWaitLoop.h"

class ZVIOTaskManager_Sync final : public ZVIOTaskManagerIf,
                                   public ZVSyncIOControllerIf,
                                   public ZVUserTaskScheduleIf,
                                   public ZVUserTaskCancelIf
{
public:
    // At most this many sockets are registered at once.
    static constexpr std::size_t kMaxHandles = ZVIOWaitLoop<ZVIOCompletionHandlerIf, ZVTaskIf>::kMaxHandles;

    ZVIOTaskManager_Sync() = default;
    ~ZVIOTaskManager_Sync() = default;
    ZVIOTaskManager_Sync(ZVIOTaskManager_Sync const&) = delete;
    ZVIOTaskManager_Sync& operator=(ZVIOTaskManager_Sync const&) = delete;

    unsigned long RegisterForIOCompletion(int socket, ZVIOCompletionHandlerIf* handler) override;
    void HandleClosed(int socket) override { m_loop.remove(socket); }
    bool ShutdownIfNotInHandler(int socket) override;
    unsigned long StartIO(ZVIOCompletionHandlerIf::TaskType type, int socket, unsigned long bytes,
                          void* buffer) override;
    void SetSuccessTracing(bool on) override { m_successTracing = on; }

    bool IOIsPending() override { return m_loop.pending(); }
    // Runs queued tasks, then waits for the pending I/O (each wait limited to
    // timeoutSeconds, 0: no limit) and completes it, until nothing is pending.
    // A wait that runs out or fails fails every pending operation and runs
    // one queued task; the result is then 13 for a time-out, 0 otherwise.
    // Where watched, a stop signal fails the wait at once (see zvIOWait).
    unsigned long DoPendingIO(unsigned long timeoutSeconds) override;

    unsigned long ScheduleTask(ZVTaskIf* task) override;
    void CancelUserTask(ZVTaskIf* task) override { m_loop.cancel(task); }

private:
    class Events;

    ZVIOWaitLoop<ZVIOCompletionHandlerIf, ZVTaskIf> m_loop;
    bool m_successTracing = false;
};
