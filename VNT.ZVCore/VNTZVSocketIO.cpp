/*
 * Ties one socket to a task manager's I/O completions and forwards them to a registered handler.
 * Calls must come in order: Attach, then RegisterIOCompletionHandler, then StartRead or
 * StartWrite. Completions come back through CompleteTask and AbortTask. Every start touches an
 * idle clock, and the clock is marked while a handler runs; ShutdownIfIdleTooLong compares it
 * against a limit. A shutdown runs as a scheduled task and holds a usage reference until the
 * handler has heard of it.
 */
#include "VNTZVSocketIO.h"

#include "VNTResultCodes.h"

namespace VNTZVCore {

unsigned long ZVSocketIO::Attach(int fd, ZVIOTaskManagerIf* taskManager, ZVUserTaskScheduleIf* scheduler,
                                 ZVUsageReferenceIf* usage)
{
    // Detaching first tells the task manager that the old socket is closed and clears the handler,
    // so a handler must be registered again after each Attach.
    UnRegisterIOCompletionHandler();
    m_fd = fd;
    m_taskManager = taskManager;
    m_scheduler = scheduler;
    m_usage = usage;
    return m_taskManager->RegisterForIOCompletion(fd, this);
}

unsigned long ZVSocketIO::RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler)
{
    // Only an attached object accepts a handler.
    if (m_taskManager == nullptr)
        return eRC_NotInitialized;
    m_handler = handler;
    return eRC_Success;
}

void ZVSocketIO::UnRegisterIOCompletionHandler()
{
    if (m_taskManager == nullptr)
        return;
    m_taskManager->HandleClosed(m_fd);
    m_fd = -1;
    m_taskManager = nullptr;
    m_scheduler = nullptr;
    m_usage = nullptr;
    m_handler = nullptr;
}

unsigned long ZVSocketIO::StartRead(unsigned long bytes, void* buffer)
{
    return start(eRead, bytes, buffer);
}

unsigned long ZVSocketIO::StartWrite(unsigned long bytes, void* buffer)
{
    return start(eWrite, bytes, buffer);
}

unsigned long ZVSocketIO::start(TaskType type, unsigned long bytes, void* buffer)
{
    // Without a handler a started operation would have nothing to complete to, so it is refused.
    if (m_handler == nullptr)
        return eRC_NotInitialized;
    m_idle.touch();
    return m_taskManager->StartIO(type, m_fd, bytes, buffer);
}

// A usage reference that refuses makes the shutdown a quiet no-op (0).
unsigned long ZVSocketIO::StartShutdown()
{
    // The reference taken here is released in DoTask once the scheduled shutdown has run.
    if (m_usage != nullptr && !m_usage->AddUsageReference())
        return eRC_Success;
    return m_scheduler->ScheduleTask(this);
}

void ZVSocketIO::DoTask()
{
    // The pointer is read before the handler runs, so the reference is still released even if the
    // handler detaches and clears m_usage.
    ZVUsageReferenceIf* const usage = m_usage;
    if (m_handler != nullptr)
        m_handler->ShutdownComplete();
    if (usage != nullptr)
        usage->ReleaseUsageReference();
}

void ZVSocketIO::CompleteTask(TaskType type, bool success, unsigned long bytes)
{
    // The guard marks a handler as running on the idle clock for as long as the call lasts.
    ZVIdleClock::Handling const handling(m_idle);
    m_handler->CompleteTask(type, success, bytes);
}

void ZVSocketIO::AbortTask(TaskType type)
{
    ZVIdleClock::Handling const handling(m_idle);
    m_handler->AbortTask(type);
}

long ZVSocketIO::GetIdleTimeInSeconds()
{
    return m_idle.idleSeconds();
}

bool ZVSocketIO::ShutdownIfIdleTooLong(long maxIdleSeconds)
{
    // The limit is strict: with a limit of 60, an idle time of 60 keeps the socket, and 61 asks
    // the task manager to shut it down unless its handler is running.
    if (m_taskManager == nullptr || GetIdleTimeInSeconds() <= maxIdleSeconds)
        return false;
    return m_taskManager->ShutdownIfNotInHandler(m_fd);
}

} // namespace VNTZVCore
