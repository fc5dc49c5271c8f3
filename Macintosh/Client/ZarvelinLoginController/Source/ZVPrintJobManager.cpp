/*
 * Runs print jobs on one worker thread, in passes. Other threads add jobs, store ids, mark
 * removals and post commands under two separate mutexes, then set the process-jobs event. Each
 * event or timeout runs one pass, and a pass never lets an exception escape. A pass handles queued
 * commands, drops jobs marked for removal, runs every job's Setup, PreProcess and PostProcess on a
 * snapshot of the list, repeats the command and removal steps, and then sets the sleep delay from
 * zvPlanNextPass. zvHandleThreadExit tells zvTerminate's bounded wait, through a condition
 * variable, that the thread has ended.
 */
#include "ZVPrintJobManager.h"

#include "ZVException.h"
#include "ZVPromptWindowsIf.h"
#include "ZVTraceFunction.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

// Set only by zvCreateInstance and cleared only by the destructor of the manager it points to; no
// lock guards it.
ZVPrintJobManager* sInstance = nullptr;

void traceException(wchar_t const* where, ZVException& error)
{
    ZVTraceFunction tracer(where, eFuncRetVoid, nullptr, true);
    error.zvTrace(tracer);
}

} // namespace

// Returns the counts, whether to run at once, and the next sleep delay.
ZVNextPass zvPlanNextPass(std::vector<ZVJobPassState> const& jobs, std::time_t now)
{
    ZVNextPass next;
    std::time_t smallest = kZVJobManagerIdleDelaySecs;
    for (ZVJobPassState const& job : jobs) {
        // A job that needs both is counted only as needing pre-processing, and its cost poll is
        // ignored, since that count already makes the pass run at once.
        if (job.needsPreProcessing) {
            ++next.needPreProcess;
        } else if (job.needsPostProcessing) {
            ++next.needPostProcess;
            // A poll already past gives 0, never a negative wait. Example: with now 1000 and polls
            // at 1030 and 990, smallest becomes min(30, 0) = 0, so the delay is 1 second.
            smallest = std::min(smallest, std::max<std::time_t>(job.nextCostPoll - now, 0));
        }
    }
    next.runAtOnce = next.needPreProcess > 0;
    bool const waitForPoll = !next.runAtOnce && next.needPostProcess > 0;
    // The extra second wakes the thread after the poll is due rather than just before it. Example:
    // one post-processing job polling at now + 30 gives 31; with no job in either state the delay
    // stays a year.
    next.sleepDelaySecs = waitForPoll ? smallest + 1 : kZVJobManagerIdleDelaySecs;
    return next;
}

ZVPrintJobManager::ZVPrintJobManager(ZVPrintJobFactory factory, ZVPromptWindowsIf& windows,
                                     ZVPrintJobManagerTiming timing)
    : ZVSimpleThread(L"ZVPrintJobManager", true), m_factory(std::move(factory)), m_windows(windows),
      m_timing(std::move(timing))
{
}

ZVPrintJobManager::~ZVPrintJobManager()
{
    // Only the instance itself clears the pointer, so deleting another manager leaves the
    // process-wide one in place.
    if (sInstance == this)
        sInstance = nullptr;
    // The handlers use the job list: the thread ends before it goes.
    if (m_started) {
        // The flag is set before the stop signal, so a pass woken by a leftover event returns
        // without prompting.
        m_stopping = true;
        zvSignalStopThread();
        zvTerminateThread();
    }
}

ZVPrintJobManager* ZVPrintJobManager::Instance()
{
    return sInstance;
}

ZVPrintJobManager& ZVPrintJobManager::zvCreateInstance(ZVPrintJobFactory factory, ZVPromptWindowsIf& windows,
                                                       ZVPrintJobManagerTiming timing)
{
    // Only the first call builds a manager; later calls ignore their arguments and return that
    // same one.
    if (sInstance == nullptr)
        sInstance = new ZVPrintJobManager(std::move(factory), windows, std::move(timing));
    return *sInstance;
}

void ZVPrintJobManager::zvInit()
{
    m_sleepDelay = std::chrono::seconds(kZVJobManagerIdleDelaySecs);
    zvInitThread();
    zvCreateThreadEvent(m_processJobsEvent);
    zvBeginThread();
    // m_started is set last, so when a thread step throws, zvTerminate and the destructor do not
    // try to stop a thread that never began.
    m_started = true;
}

int ZVPrintJobManager::zvTerminate()
{
    zvCFunctionTracer tracer("ZVPrintJobManager::zvTerminate", nullptr, zvCFunctionTracer::eZVRetNone);
    try {
        m_stopping = true;
        zvSignalStopThread();
        // When the thread never started, the wait is skipped. On a timeout m_started stays true
        // and zvTerminateThread is not called.
        if (m_started && !waitForThreadEnd()) {
            tracer.Trace("The job-manager thread did not end in time.", true);
            return -1;
        }
        zvTerminateThread();
        m_started = false;
        return 0;
    } catch (ZVException& error) {
        traceException(L"ZVPrintJobManager::zvTerminate", error);
        return static_cast<int>(error.zvGetErrorCode());
    } catch (std::exception const& error) {
        tracer.Trace("STL exception:", error.what(), true);
    } catch (...) {
        tracer.Trace("Unknown exception.", true);
    }
    return -2;
}

bool ZVPrintJobManager::waitForThreadEnd()
{
    std::unique_lock lock(m_endMutex);
    // The predicate covers spurious wakeups and an end reported before the wait began; the call
    // returns false only when terminateWait elapses with m_threadEnded still false.
    return m_endCondition.wait_for(lock, m_timing.terminateWait, [this] { return m_threadEnded; });
}

void ZVPrintJobManager::zvHandleThreadExit()
{
    std::lock_guard const lock(m_endMutex);
    // The flag is set under m_endMutex before notifying, so waitForThreadEnd cannot miss the end
    // between its check and its wait.
    m_threadEnded = true;
    m_endCondition.notify_all();
}

unsigned ZVPrintJobManager::AddJob(unsigned connectionKey, CFStringRef server, CFStringRef printer,
                                   CFStringRef document, CFStringRef application)
{
    // The factory runs outside the job-list lock. The key is read before the move below leaves job
    // empty.
    std::unique_ptr<ZVManagedJobIf> job = m_factory(connectionKey, server, printer, document, application);
    if (!job)
        throw std::runtime_error("ZVPrintJobManager::AddJob: the job factory made no job");
    unsigned const jobKey = job->JobKey();
    {
        JobListLock const lock(m_jobsMutex);
        m_jobs.push_back(std::move(job));
    }
    // The event is set after the lock is released, so the thread sets up the new job on its next
    // pass.
    zvSetThreadEvent(m_processJobsEvent);
    return jobKey;
}

void ZVPrintJobManager::SetJobID(unsigned jobKey, unsigned jobId)
{
    JobListLock const lock(m_jobsMutex);
    // An unknown key, such as that of a job already removed, is ignored.
    if (std::shared_ptr<ZVManagedJobIf> const job = GetJob(lock, jobKey))
        job->SetJobID(jobId);
}

void ZVPrintJobManager::zvMarkJobToRemove(unsigned jobKey)
{
    JobListLock const lock(m_jobsMutex);
    if (std::shared_ptr<ZVManagedJobIf> const job = GetJob(lock, jobKey))
        job->MarkForRemoval();
}

void ZVPrintJobManager::WithdrawJob(unsigned jobKey)
{
    m_windows.WithdrawPrompt(jobKey);
}

void ZVPrintJobManager::zvAddJobCommand(ZVJobCommand const& command)
{
    {
        std::lock_guard const lock(m_commandsMutex);
        // The command is copied into the queue under its own mutex, which is released before the
        // event is set.
        m_commands.push_back(command);
    }
    zvSetThreadEvent(m_processJobsEvent);
}

std::shared_ptr<ZVManagedJobIf> ZVPrintJobManager::GetJob(JobListLock const& held, std::uint32_t jobKey)
{
    // Throws logic_error unless the caller passes a lock that holds m_jobsMutex itself, so another
    // mutex's lock does not pass.
    if (!held.owns_lock() || held.mutex() != &m_jobsMutex)
        throw std::logic_error("ZVPrintJobManager::GetJob without the job-list lock");
    auto const found =
        std::find_if(m_jobs.begin(), m_jobs.end(), [jobKey](auto const& job) { return job->JobKey() == jobKey; });
    // The first job with the key wins; the shared_ptr copy keeps the job alive after it leaves the
    // list.
    return found == m_jobs.end() ? nullptr : *found;
}

ZVPrintJobManager::JobList ZVPrintJobManager::snapshotJobs()
{
    JobListLock const lock(m_jobsMutex);
    // Copying the shared pointers gives the pass its own reference to each job, so later adds and
    // removals leave the pass's jobs untouched.
    return m_jobs;
}

void ZVPrintJobManager::zvHandleThreadEvent(unsigned long eventIndex)
{
    // Any event other than the process-jobs one is logged and ignored.
    if (eventIndex != m_processJobsEvent) {
        zvErrorLog().LogPrintf("Unsupported Signalled Event Index.");
        return;
    }
    zvErrorLog().LogPrintf("Process jobs event received.");
    runPassCatching();
}

void ZVPrintJobManager::zvHandleThreadTimeout()
{
    runPassCatching();
}

void ZVPrintJobManager::runPassCatching()
{
    try {
        zvProcessJobs();
    } catch (ZVException& error) {
        traceException(L"ZVPrintJobManager::zvProcessJobs", error);
    } catch (std::exception const& error) {
        zvErrorLog().LogPrintf("ZVPrintJobManager::zvProcessJobs: STL exception: %s", error.what());
    } catch (...) {
        zvErrorLog().LogPrintf("ZVPrintJobManager::zvProcessJobs: unknown exception.");
    }
}

void ZVPrintJobManager::zvProcessJobs()
{
    // After a stop the thread may still find the event of the last pass
    // set; no new prompt opens while the application ends.
    if (m_stopping)
        return;
    // The front application is saved before the steps, so runJobSteps can restore it afterwards.
    m_windows.SaveFrontAppIfNotSelf();
    {
        JobListLock const lock(m_jobsMutex);
        zvErrorLog().LogPrintf("ZVPrintJobManager::zvProcessJobs: mJobs.size() = %zu", m_jobs.size());
    }
    // Commands and removals run both before and after the job steps, so answers and removal marks
    // made while a prompt was open take effect in this pass rather than after the next sleep,
    // which may last a year.
    zvProcessJobCommands();
    zvRemoveDoneJobs();
    runJobSteps();
    zvProcessJobCommands();
    zvRemoveDoneJobs();
    planNextPass();
}

void ZVPrintJobManager::runJobSteps()
{
    JobList const jobs = snapshotJobs();
    for (auto const& job : jobs)
        job->Setup();
    // One job's prompts per pass: the others wait for the next one.
    for (auto const& job : jobs)
        if (job->PreProcess())
            break;
    // PostProcess stays on the left of ||, so every job's PostProcess runs even after one job has
    // shown a dialog.
    bool postPrintDialogShown = false;
    for (auto const& job : jobs)
        postPrintDialogShown = job->PostProcess() || postPrintDialogShown;
    // An open cost preview keeps this application in front.
    if (!postPrintDialogShown)
        m_windows.RestoreFrontApp();
}

std::optional<std::pair<ZVJobCommand, bool>> ZVPrintJobManager::takeCommand()
{
    std::lock_guard const lock(m_commandsMutex);
    if (m_commands.empty())
        return std::nullopt;
    ZVJobCommand command = std::move(m_commands.front());
    m_commands.pop_front();
    // The bool is true when this command was the last one queued at the moment it was taken.
    return std::pair{std::move(command), m_commands.empty()};
}

void ZVPrintJobManager::zvProcessJobCommands()
{
    // Commands posted while the last one runs wait for the next pass, so a
    // busy window cannot keep a pass from ending.
    for (bool emptied = false; !emptied;) {
        std::optional<std::pair<ZVJobCommand, bool>> const next = takeCommand();
        if (!next)
            return;
        // Example: with A and B queued, A gives false and B gives true, so the loop stops after B;
        // a command C posted while B ran waits for the next pass.
        emptied = next->second;
        std::shared_ptr<ZVManagedJobIf> job;
        {
            JobListLock const lock(m_jobsMutex);
            // The job-list lock is released before the command runs, so the command lock and the
            // list lock are never held together.
            job = GetJob(lock, next->first.jobKey);
        }
        if (job)
            job->zvHandleJobCommand(next->first);
        else
            zvErrorLog().LogPrintf("ZVPrintJobManager::zvProcessJobCommands: job not found by key: %u",
                                   next->first.jobKey);
    }
}

// The done jobs end after the lock is let go (done outlives it): a job's
// end may close its server connections.
void ZVPrintJobManager::zvRemoveDoneJobs()
{
    JobList done;
    JobListLock const lock(m_jobsMutex);
    for (auto job = m_jobs.begin(); job != m_jobs.end();) {
        // next is taken before the splice, because after the splice job points into done.
        auto const next = std::next(job);
        if ((*job)->IsMarkedForRemoval())
            done.splice(done.end(), m_jobs, job);
        job = next;
    }
}

void ZVPrintJobManager::planNextPass()
{
    std::vector<ZVJobPassState> states;
    {
        // The job states are read under the lock, and the plan is made after the lock is released.
        JobListLock const lock(m_jobsMutex);
        for (auto const& job : m_jobs)
            states.push_back({job->NeedsPreProcessing(), job->NeedsPostProcessing(), job->NextCostPoll()});
    }
    ZVNextPass const next = zvPlanNextPass(states, now());
    zvErrorLog().LogPrintf("iNumJobs_Need_PreProcess = %d iNumJobs_Need_PostProcess = %d mJobs.size() = %zu "
                           "tSleepDelaySecs = %lld",
                           next.needPreProcess, next.needPostProcess, states.size(),
                           static_cast<long long>(next.sleepDelaySecs));
    // Setting the event makes the thread run another pass straight away instead of sleeping.
    if (next.runAtOnce)
        zvSetThreadEvent(m_processJobsEvent);
    m_sleepDelay = std::chrono::seconds(next.sleepDelaySecs);
}

std::time_t ZVPrintJobManager::now() const
{
    // A clock given in the timing replaces the system time.
    return m_timing.now ? m_timing.now() : std::time(nullptr);
}
