#pragma once
// Turns a connected descriptor into the bottom I/O object of a stack: its
// reads and writes are carried out by the task manager it is attached to, and
// their completions are passed up synchronously. Owns nothing: the descriptor
// stays the connector's, the task manager and scheduler the stack's. Its
// lock guards only the idle clock, so another thread may ask how long the
// socket has been idle.
#include "VNTIOInterfaces.h"
#include "ZVIdleClock.h"

namespace VNTZVCore {

class ZVSocketIO final : public ZVIOObjectIf, public ZVIOCompletionHandlerIf, public ZVTaskIf
{
public:
    ZVSocketIO() = default;
    ~ZVSocketIO() override { UnRegisterIOCompletionHandler(); }
    ZVSocketIO(ZVSocketIO const&) = delete;
    ZVSocketIO& operator=(ZVSocketIO const&) = delete;

    // Drops an earlier registration, then registers with the task manager:
    // its answer (0, 200 or 1).
    unsigned long Attach(int fd, ZVIOTaskManagerIf* taskManager, ZVUserTaskScheduleIf* scheduler,
                         ZVUsageReferenceIf* usage);

    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) override;
    // Forgets the descriptor and everything attached; closes nothing.
    void UnRegisterIOCompletionHandler() override;
    unsigned long StartRead(unsigned long bytes, void* buffer) override;
    unsigned long StartWrite(unsigned long bytes, void* buffer) override;
    // Reports the shutdown upward from a queued task; the socket stays open.
    unsigned long StartShutdown() override;

    void DoTask() override;
    void CompleteTask(TaskType type, bool success, unsigned long bytes) override;
    void AbortTask(TaskType type) override;
    void ShutdownComplete() override {}

    // 0 while a completion is being handled.
    long GetIdleTimeInSeconds();
    bool ShutdownIfIdleTooLong(long maxIdleSeconds);

private:
    unsigned long start(TaskType type, unsigned long bytes, void* buffer);

    int m_fd = -1;
    ZVIOTaskManagerIf* m_taskManager = nullptr;
    ZVUserTaskScheduleIf* m_scheduler = nullptr;
    ZVUsageReferenceIf* m_usage = nullptr;
    ZVIOCompletionHandlerIf* m_handler = nullptr;
    ZVIdleClock m_idle;
};

} // namespace VNTZVCore
