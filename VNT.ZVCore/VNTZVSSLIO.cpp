/*
 * Adapts the second revision's I/O interfaces to the core TLS filter in both directions. Four
 * inner adapters, each holding a reference to the owning object, present the lower layer, the
 * upper handler, the task queue and the usage counter to the core. Lower-layer completions arrive
 * at this object's CompleteTask and AbortTask and are passed to the core, whose own completions
 * come back through Upper to the registered handler. The core's notification task is not queued
 * itself: this object is scheduled in its place, and DoTask runs the stored core task unless it
 * was withdrawn. Initialize must come before RegisterIOCompletionHandler; Terminate clears every
 * neighbour pointer.
 */
#include "VNTZVSSLIO.h"

#include "VNTResultCodes.h"

namespace VNTZVCore {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

::ZVIOCompletionHandlerIf::TaskType coreType(ZVIOCompletionHandlerIf::TaskType type)
{
    // Mapped by value, not cast: anything other than eRead becomes eWrite.
    return type == ZVIOCompletionHandlerIf::eRead ? ::ZVIOCompletionHandlerIf::eRead
                                                  : ::ZVIOCompletionHandlerIf::eWrite;
}

ZVIOCompletionHandlerIf::TaskType ownType(::ZVIOCompletionHandlerIf::TaskType type)
{
    return type == ::ZVIOCompletionHandlerIf::eRead ? ZVIOCompletionHandlerIf::eRead : ZVIOCompletionHandlerIf::eWrite;
}

} // namespace

// The lower layer as the core filter sees it; its completions come to this
// object and go on to the core filter.
class ZVSSLIO::Lower final : public ::ZVIOObjectIf
{
public:
    explicit Lower(ZVSSLIO& owner) : m_owner(owner) {}

    unsigned long RegisterIOCompletionHandler(::ZVIOCompletionHandlerIf*) override
    {
        // The handler the core passes is ignored: the lower layer always reports to the owning
        // object, which forwards to the core through CompleteTask and AbortTask.
        return m_owner.m_lower->RegisterIOCompletionHandler(&m_owner);
    }
    void UnRegisterIOCompletionHandler() override { m_owner.m_lower->UnRegisterIOCompletionHandler(); }
    unsigned long StartRead(unsigned long bytes, void* buffer) override
    {
        return m_owner.m_lower->StartRead(bytes, buffer);
    }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override
    {
        return m_owner.m_lower->StartWrite(bytes, buffer);
    }
    void StartShutdown() override
    {
        // This override returns nothing to the core, so a failure code from the next layer can
        // only be logged.
        if (unsigned long const code = m_owner.m_lower->StartShutdown(); code != 0)
            LogMessage(m_owner.m_logger, __FILE__, __LINE__, "StartShutdown", ILogger::Warning,
                       "StartShutdown of the next layer failed with error ", code);
    }

private:
    ZVSSLIO& m_owner;
};

// The upper handler as the core filter sees it.
class ZVSSLIO::Upper final : public ::ZVIOCompletionHandlerIf
{
public:
    explicit Upper(ZVSSLIO& owner) : m_owner(owner) {}

    void CompleteTask(TaskType type, bool success, unsigned long bytes) override
    {
        // m_upper is null before registration and after Terminate; completions arriving then are
        // dropped.
        if (m_owner.m_upper != nullptr)
            m_owner.m_upper->CompleteTask(ownType(type), success, bytes);
    }
    void AbortTask(TaskType type) override
    {
        if (m_owner.m_upper != nullptr)
            m_owner.m_upper->AbortTask(ownType(type));
    }
    void ShutdownComplete() override
    {
        if (m_owner.m_upper != nullptr)
            m_owner.m_upper->ShutdownComplete();
    }

private:
    ZVSSLIO& m_owner;
};

// The task queue as the core filter sees it. The core filter queues only
// its notification task, which this object's own task runs; withdrawing it
// marks it so that it does nothing when it runs anyway.
class ZVSSLIO::Tasks final : public ::ZVUserTaskScheduleIf, public ::ZVUserTaskCancelIf
{
public:
    explicit Tasks(ZVSSLIO& owner) : m_owner(owner) {}

    unsigned long ScheduleTask(::ZVTaskIf* task) override
    {
        // Only one core task is held; a later ScheduleTask replaces it and clears the withdrawn
        // mark.
        m_owner.m_coreTask = task;
        m_owner.m_taskWithdrawn = false;
        // The outer scheduler is given the owning object, so it is the owner's DoTask that runs.
        return m_owner.m_scheduler->ScheduleTask(&m_owner);
    }
    void CancelUserTask(::ZVTaskIf*) override
    {
        // The mark is set before the outer cancel, so the task does nothing if it still runs,
        // including when no canceller was given.
        m_owner.m_taskWithdrawn = true;
        if (m_owner.m_canceller != nullptr)
            m_owner.m_canceller->CancelUserTask(&m_owner);
    }

private:
    ZVSSLIO& m_owner;
};

class ZVSSLIO::Usage final : public ::ZVUsageReferenceIf
{
public:
    explicit Usage(ZVSSLIO& owner) : m_owner(owner) {}

    // The core receives this adapter only when a usage object was given, so m_usage is set
    // whenever it is called.
    bool AddUsageReference() override { return m_owner.m_usage->AddUsageReference(); }
    void ReleaseUsageReference() override { m_owner.m_usage->ReleaseUsageReference(); }

private:
    ZVSSLIO& m_owner;
};

// m_core is declared after the reporter and adapters, so it is built after them and destroyed
// before them.
ZVSSLIO::ZVSSLIO(std::shared_ptr<ILogger> logger)
    : m_logger(std::move(logger)), m_reporter(m_logger), m_lowerAdapter(std::make_unique<Lower>(*this)),
      m_upperAdapter(std::make_unique<Upper>(*this)), m_tasks(std::make_unique<Tasks>(*this)),
      m_usageAdapter(std::make_unique<Usage>(*this))
{
    m_core.SetReporter(m_reporter);
}

ZVSSLIO::~ZVSSLIO() = default;

unsigned long ZVSSLIO::Initialize(ZVSSLConnectionManagerIf* manager, ZVIOObjectIf* lower,
                                  ZVUserTaskScheduleIf* scheduler, unsigned long sessionId, ZVSSLNotifierIf* notifier,
                                  ZVUserTaskCancelIf* canceller, ZVUsageReferenceIf* usage)
{
    // canceller and usage may be null; lower and scheduler are required.
    if (lower == nullptr || scheduler == nullptr)
        return eRC_InvalidArgument;
    m_lower = lower;
    m_scheduler = scheduler;
    m_canceller = canceller;
    m_usage = usage;
    // m_tasks serves as both the core's scheduler and its canceller.
    unsigned long const code = m_core.Initialize(manager, m_lowerAdapter.get(), m_tasks.get(), sessionId, notifier,
                                                 m_tasks.get(), usage != nullptr ? m_usageAdapter.get() : nullptr);
    if (code != 0)
        LogMessage(m_logger, __FILE__, __LINE__, "Initialize", ILogger::Error,
                   "Failed to set buffer lengths due to error ", code, ", sessionid = ", sessionId);
    return code;
}

void ZVSSLIO::Terminate()
{
    // The core is terminated while the neighbour pointers are still set, so any call it makes
    // through the adapters during Terminate still reaches them.
    m_core.Terminate();
    m_lower = nullptr;
    m_upper = nullptr;
    m_scheduler = nullptr;
    m_canceller = nullptr;
    m_usage = nullptr;
    m_coreTask = nullptr;
}

unsigned long ZVSSLIO::RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler)
{
    // m_lower is set only by a successful-argument Initialize; before it, or after Terminate,
    // registration fails.
    if (m_lower == nullptr)
        return eRC_NotInitialized;
    m_upper = handler;
    unsigned long const code = m_core.RegisterIOCompletionHandler(m_upperAdapter.get());
    if (code != 0)
        LogMessage(m_logger, __FILE__, __LINE__, "RegisterIOCompletionHandler", ILogger::Error,
                   "Failed to register with comm layer due to error ", code);
    return code;
}

unsigned long ZVSSLIO::StartShutdown()
{
    m_core.StartShutdown();
    // Always reports 0; the end of the shutdown arrives later through ShutdownComplete.
    return 0;
}

void ZVSSLIO::CompleteTask(TaskType type, bool success, unsigned long bytes)
{
    m_core.CompleteTask(coreType(type), success, bytes);
}

void ZVSSLIO::AbortTask(TaskType type)
{
    // An abort is logged at Warning before the core handles it.
    LogMessage(m_logger, __FILE__, __LINE__, "AbortTask", ILogger::Warning, type == eRead ? "read" : "write",
               " operation cancelled.");
    m_core.AbortTask(coreType(type));
}

void ZVSSLIO::DoTask()
{
    // A withdrawn task or one never scheduled makes this a no-op.
    if (!m_taskWithdrawn && m_coreTask != nullptr)
        m_coreTask->DoTask();
}

} // namespace VNTZVCore
