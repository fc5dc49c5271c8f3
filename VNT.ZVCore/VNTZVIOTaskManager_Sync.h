#pragma once
// Drives the reads and writes of its registered descriptors, and a queue of
// user tasks, on the thread that calls DoPendingIO; the library starts no
// thread for I/O. The wait is the core's poll(2) loop (ZVIOWaitLoop.h) with
// a one-second tick: any descriptor number is served, an interrupted wait is
// repeated, and the token is looked at before every wait, so a busy transfer
// can be cancelled too. Not locked: registration, starts, the queue and every
// completion belong to that one thread. Buffers stay the callers'.
#include "LibraryLogger.h"
#include "VNTIOInterfaces.h"
#include "ZVIOWaitLoop.h"

#include <memory>

namespace VNTZVCore {

class ZVIOTaskManager_Sync final : public ZVIOTaskManagerIf,
                                   public ZVSyncIOControllerIf,
                                   public ZVUserTaskScheduleIf,
                                   public ZVUserTaskCancelIf
{
public:
    explicit ZVIOTaskManager_Sync(std::shared_ptr<VNT::LibraryLogger::ILogger> logger);
    ZVIOTaskManager_Sync(ZVIOTaskManager_Sync const&) = delete;
    ZVIOTaskManager_Sync& operator=(ZVIOTaskManager_Sync const&) = delete;

    unsigned long RegisterForIOCompletion(int fd, ZVIOCompletionHandlerIf* handler) override;
    void HandleClosed(int fd) override { m_loop.remove(fd); }
    bool ShutdownIfNotInHandler(int fd) override;
    unsigned long StartIO(ZVIOCompletionHandlerIf::TaskType type, int fd, unsigned long bytes, void* buffer) override;
    void SetSuccessTracing(bool on) override { m_successTracing = on; }

    bool IOIsPending() override { return m_loop.pending(); }
    // The time-out counts whole seconds without any activity; after a time-out
    // or a cancel every pending operation completes with failure and the
    // queued tasks run once more. 13 then, 0 otherwise (a failed wait too).
    unsigned long DoPendingIO(unsigned long timeoutSeconds, VNT::Cancellation::Token token) override;

    unsigned long ScheduleTask(ZVTaskIf* task) override;
    void CancelUserTask(ZVTaskIf* task) override { m_loop.cancel(task); }

private:
    class Events;

    void logStart(unsigned long result, ZVIOCompletionHandlerIf::TaskType type, int fd, unsigned long bytes,
                  void const* buffer);

    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    ZVIOWaitLoop<ZVIOCompletionHandlerIf, ZVTaskIf> m_loop;
    bool m_successTracing = false;
};

} // namespace VNTZVCore
