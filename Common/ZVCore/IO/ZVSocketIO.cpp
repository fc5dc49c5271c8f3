/*
 * Defines the socket I/O object's methods. Attach records the socket, manager, scheduler and usage
 * reference and registers with the manager; after that a handler can be registered and reads and
 * writes started. Completions and aborts come back through the manager and are passed to that
 * handler while the idle clock marks them as being handled. A shutdown is a task queued on the
 * scheduler, whose DoTask tells the handler and drops the usage reference taken when it was
 * queued.
 */
#include "ZVSocketIO.h"

#include "ZVResultCodes.h"

unsigned long ZVSocketIO::Attach(int socket, ZVIOTaskManagerIf* manager, ZVUserTaskScheduleIf* scheduler,
                                 ZVUsageReferenceIf* usage)
{
    // Detaching first makes the manager forget any socket attached before.
    UnRegisterIOCompletionHandler();
    m_socket = socket;
    m_manager = manager;
    m_scheduler = scheduler;
    m_usage = usage;
    return m_manager->RegisterForIOCompletion(socket, this);
}

unsigned long ZVSocketIO::RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler)
{
    if (m_manager == nullptr)
        return eRC_NotInitialized;
    m_handler = handler;
    return eRC_Success;
}

void ZVSocketIO::UnRegisterIOCompletionHandler()
{
    // Without a manager nothing is attached, so repeated calls do nothing.
    if (m_manager == nullptr)
        return;
    m_manager->HandleClosed(m_socket);
    m_socket = -1;
    m_manager = nullptr;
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
    if (m_handler == nullptr)
        return eRC_NotInitialized;
    // Starting I/O resets the idle time that ShutdownIfIdleTooLong compares.
    m_idle.touch();
    return m_manager->StartIO(type, m_socket, bytes, buffer);
}

void ZVSocketIO::StartShutdown()
{
    // Without a usage reference the task is always queued; a reference taken here is released by
    // DoTask, and a refused one queues nothing.
    if (m_usage == nullptr || m_usage->AddUsageReference())
        m_scheduler->ScheduleTask(this);
}

void ZVSocketIO::DoTask()
{
    // The handler may detach this object, so the reference is kept first.
    ZVUsageReferenceIf* const usage = m_usage;
    if (m_handler != nullptr)
        m_handler->ShutdownComplete();
    if (usage != nullptr)
        usage->ReleaseUsageReference();
}

void ZVSocketIO::CompleteTask(TaskType type, bool success, unsigned long bytes)
{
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
    // Idle time equal to the limit is not too long.
    if (m_manager == nullptr || GetIdleTimeInSeconds() <= maxIdleSeconds)
        return false;
    return m_manager->ShutdownIfNotInHandler(m_socket);
}
