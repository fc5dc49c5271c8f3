#pragma once
// The bottom layer of a connection: a connected socket as an I/O object. It
// registers itself with a task manager as its socket's completion handler
// and passes completions up to the handler registered on it unchanged. It
// never opens, shuts down or closes the socket (the connector does). Its
// idle time may be read from any thread; everything else belongs to the
// thread that drives the task manager.
#include "ZVIOInterfaces.h"
#include "ZVIdleClock.h"

class ZVSocketIO final : public ZVIOObjectIf, public ZVIOCompletionHandlerIf, public ZVTaskIf
{
public:
    ZVSocketIO() = default;
    ~ZVSocketIO() { UnRegisterIOCompletionHandler(); }
    ZVSocketIO(ZVSocketIO const&) = delete;
    ZVSocketIO& operator=(ZVSocketIO const&) = delete;

    // Drops an earlier attachment, then registers with the manager: 0, or its
    // 200 (registered already) or 1 (full). The usage reference may be null.
    unsigned long Attach(int socket, ZVIOTaskManagerIf* manager, ZVUserTaskScheduleIf* scheduler,
                         ZVUsageReferenceIf* usage);

    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) override;
    // Detaches: the manager forgets the socket, which stays open.
    void UnRegisterIOCompletionHandler() override;
    unsigned long StartRead(unsigned long bytes, void* buffer) override;
    unsigned long StartWrite(unsigned long bytes, void* buffer) override;
    // Answered by ShutdownComplete from the task queue.
    void StartShutdown() override;

    void DoTask() override;

    void CompleteTask(TaskType type, bool success, unsigned long bytes) override;
    void AbortTask(TaskType type) override;
    void ShutdownComplete() override {}

    // Seconds since the last start or completion; 0 while a completion runs.
    long GetIdleTimeInSeconds();
    // Drops the socket from the manager when idle longer than the limit.
    bool ShutdownIfIdleTooLong(long maxIdleSeconds);

private:
    unsigned long start(TaskType type, unsigned long bytes, void* buffer);

    int m_socket = -1;
    ZVIOTaskManagerIf* m_manager = nullptr;
    ZVUserTaskScheduleIf* m_scheduler = nullptr;
    ZVUsageReferenceIf* m_usage = nullptr;
    ZVIOCompletionHandlerIf* m_handler = nullptr;
    ZVIdleClock m_idle;
};
