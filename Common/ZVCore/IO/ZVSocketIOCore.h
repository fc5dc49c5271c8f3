#pragma once
// The bottom layer of a connection, shared by both revisions: a connected
// socket as an I/O object. It registers itself with a task manager as its
// socket's completion handler and passes completions up to the handler
// registered on it unchanged. It never opens, shuts down or closes the
// socket (the connector does). Its idle time may be read from any thread;
// everything else belongs to the thread that drives the task manager.
//
// Ifs names the revision's interfaces: IOObject, CompletionHandler, Task,
// TaskManager, Scheduler and Usage. Each revision's class adds
// StartShutdown, whose result differs, over scheduleShutdown.
#include "ZVIdleClock.h"
#include "ZVResultCodes.h"

template <typename Ifs>
class ZVSocketIOCore : public Ifs::IOObject, public Ifs::CompletionHandler, public Ifs::Task
{
public:
    using Handler = typename Ifs::CompletionHandler;
    using TaskType = typename Handler::TaskType;

    ZVSocketIOCore() = default;
    // Overrides only where Ifs's bases have a virtual destructor (one
    // revision's do, the other's do not), so it cannot say override.
    ~ZVSocketIOCore() { UnRegisterIOCompletionHandler(); } // NOLINT(modernize-use-override)
    ZVSocketIOCore(ZVSocketIOCore const&) = delete;
    ZVSocketIOCore& operator=(ZVSocketIOCore const&) = delete;

    // Drops an earlier attachment, then registers with the manager: 0, or its
    // 200 (registered already) or 1 (full). The usage reference may be null.
    unsigned long Attach(int socket, typename Ifs::TaskManager* manager, typename Ifs::Scheduler* scheduler,
                         typename Ifs::Usage* usage)
    {
        UnRegisterIOCompletionHandler();
        m_socket = socket;
        m_manager = manager;
        m_scheduler = scheduler;
        m_usage = usage;
        return m_manager->RegisterForIOCompletion(socket, this);
    }

    unsigned long RegisterIOCompletionHandler(Handler* handler) override
    {
        if (m_manager == nullptr)
            return eRC_NotInitialized;
        m_handler = handler;
        return eRC_Success;
    }

    // Detaches: the manager forgets the socket, which stays open.
    void UnRegisterIOCompletionHandler() override
    {
        if (m_manager == nullptr)
            return;
        m_manager->HandleClosed(m_socket);
        m_socket = -1;
        m_manager = nullptr;
        m_scheduler = nullptr;
        m_usage = nullptr;
        m_handler = nullptr;
    }

    unsigned long StartRead(unsigned long bytes, void* buffer) override { return start(Handler::eRead, bytes, buffer); }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override
    {
        return start(Handler::eWrite, bytes, buffer);
    }

    void DoTask() override
    {
        // The handler may detach this object, so the reference is kept first.
        typename Ifs::Usage* const usage = m_usage;
        if (m_handler != nullptr)
            m_handler->ShutdownComplete();
        if (usage != nullptr)
            usage->ReleaseUsageReference();
    }

    void CompleteTask(TaskType type, bool success, unsigned long bytes) override
    {
        ZVIdleClock::Handling const handling(m_idle);
        m_handler->CompleteTask(type, success, bytes);
    }

    void AbortTask(TaskType type) override
    {
        ZVIdleClock::Handling const handling(m_idle);
        m_handler->AbortTask(type);
    }

    void ShutdownComplete() override {}

    // Seconds since the last start or completion; 0 while a completion runs.
    long GetIdleTimeInSeconds() { return m_idle.idleSeconds(); }

    // Drops the socket from the manager when idle longer than the limit.
    bool ShutdownIfIdleTooLong(long maxIdleSeconds)
    {
        if (m_manager == nullptr || GetIdleTimeInSeconds() <= maxIdleSeconds)
            return false;
        return m_manager->ShutdownIfNotInHandler(m_socket);
    }

protected:
    // Queues the task that answers with ShutdownComplete: the scheduler's
    // result, or 0 without queueing when the usage reference refuses.
    unsigned long scheduleShutdown()
    {
        if (m_usage != nullptr && !m_usage->AddUsageReference())
            return eRC_Success;
        return m_scheduler->ScheduleTask(this);
    }

private:
    unsigned long start(TaskType type, unsigned long bytes, void* buffer)
    {
        if (m_handler == nullptr)
            return eRC_NotInitialized;
        m_idle.touch();
        return m_manager->StartIO(type, m_socket, bytes, buffer);
    }

    int m_socket = -1;
    typename Ifs::TaskManager* m_manager = nullptr;
    typename Ifs::Scheduler* m_scheduler = nullptr;
    typename Ifs::Usage* m_usage = nullptr;
    Handler* m_handler = nullptr;
    ZVIdleClock m_idle;
};
