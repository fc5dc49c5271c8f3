#pragma once
// The single owner of the login controller's print jobs. Pipe-server threads
// add jobs, store their routing-server ids and mark them for removal; the
// prompt windows post job commands from the main thread; one worker thread
// runs every job's steps in passes, so that the server calls and prompts of
// all jobs are serialised on it.
//
// The job-list lock is taken only to read or change the list: a pass runs
// its steps on the jobs the list held when it began, each kept alive by the
// pass, so a pipe thread adding a job or storing its id never waits for a
// prompt, a server call or a file write; a job added meanwhile is set up on
// the next pass. Commands wait in a queue of their own, so posting one never
// waits for a pass; the two locks are never held together. A withdrawal
// takes neither lock: it goes straight to the windows, which close the
// job's prompt, and the job itself asks whether its backend still waits
// before it prompts.
#include "ZVManagedJobIf.h"
#include "ZVPrintJobManagerIf.h"
#include "ZVSimpleThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class ZVPromptWindowsIf;

// Builds the job for a pipe connection's request (the application's factory
// makes a ZVPrintJob); every text may be null. Never returns null; what it
// throws reaches AddJob's caller, whose connection then ends.
using ZVPrintJobFactory = std::function<std::unique_ptr<ZVManagedJobIf>(
    unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document, CFStringRef application)>;

struct ZVPrintJobManagerTiming
{
    // How long zvTerminate waits for the thread to end.
    std::chrono::milliseconds terminateWait{std::chrono::seconds(10)};
    // The clock the jobs' cost polls are timed on; null: the system's.
    std::function<std::time_t()> now;
};

// What the sleep-delay rule sees of one job at the end of a pass.
struct ZVJobPassState
{
    bool needsPreProcessing = false;
    bool needsPostProcessing = false;
    std::time_t nextCostPoll = 0;
};

struct ZVNextPass
{
    bool runAtOnce = false; // a job still needs its prompts
    std::time_t sleepDelaySecs = 0;
    int needPreProcess = 0;
    int needPostProcess = 0;
};

inline constexpr std::time_t kZVJobManagerIdleDelaySecs = 31536000; // one year

// When the manager's next pass runs: at once while a job waits for its
// prompts; otherwise one second after the earliest cost poll that is due
// (a poll already past counts as due now); idle for a year without either.
ZVNextPass zvPlanNextPass(std::vector<ZVJobPassState> const& jobs, std::time_t now);

class ZVPrintJobManager final : public ZVSimpleThread, public ZVPrintJobManagerIf, public ZVJobCommandQueueIf
{
public:
    // windows must outlive the manager.
    ZVPrintJobManager(ZVPrintJobFactory factory, ZVPromptWindowsIf& windows, ZVPrintJobManagerTiming timing = {});
    // Stops and joins a thread still running; deletes every job.
    ~ZVPrintJobManager();

    // The process-wide manager: null until zvCreateInstance. Creation
    // happens on the main thread before other threads exist; the manager
    // then lives until the process ends, so that a thread that would not
    // end in time never holds up the exit.
    static ZVPrintJobManager* Instance();
    static ZVPrintJobManager& zvCreateInstance(ZVPrintJobFactory factory, ZVPromptWindowsIf& windows,
                                               ZVPrintJobManagerTiming timing = {});

    // Starts the thread, idle for a year until the first event; throws
    // ZVException when the thread cannot be made.
    void zvInit();
    // Stops the thread and waits for it within the timing's bound: 0 once
    // it is joined, -1 when it is still running after the bound (it ends
    // after the step it is in and runs no further pass), the code of a
    // ZVException, or -2 after any other exception.
    int zvTerminate();

    // From any thread; AddJob returns the new job's key.
    unsigned AddJob(unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document,
                    CFStringRef application) override;
    void SetJobID(unsigned jobKey, unsigned jobId) override;
    void zvMarkJobToRemove(unsigned jobKey) override;
    void WithdrawJob(unsigned jobKey) override;
    void zvAddJobCommand(ZVJobCommand const& command) override;

    void zvHandleThreadEvent(unsigned long eventIndex) override;
    void zvHandleThreadTimeout() override;
    void zvHandleThreadExit() override;

private:
    using JobListLock = std::unique_lock<std::mutex>;
    using JobList = std::list<std::shared_ptr<ZVManagedJobIf>>;

    // Only under the job-list lock, which the caller proves by passing it;
    // the job it returns stays alive past the lock.
    std::shared_ptr<ZVManagedJobIf> GetJob(JobListLock const& held, std::uint32_t jobKey);
    JobList snapshotJobs();
    void zvProcessJobs();
    void runJobSteps();
    void zvProcessJobCommands();
    // The front command and whether the queue is empty without it.
    std::optional<std::pair<ZVJobCommand, bool>> takeCommand();
    void zvRemoveDoneJobs();
    void planNextPass();
    std::time_t now() const;
    // Runs one pass, tracing what it throws; the thread goes on.
    void runPassCatching();
    bool waitForThreadEnd();

    ZVPrintJobFactory const m_factory;
    ZVPromptWindowsIf& m_windows;
    ZVPrintJobManagerTiming const m_timing;

    JobList m_jobs;
    std::mutex m_jobsMutex;
    unsigned long m_processJobsEvent = static_cast<unsigned long>(-1);

    std::deque<ZVJobCommand> m_commands;
    std::recursive_mutex m_commandsMutex;

    bool m_started = false;
    std::atomic<bool> m_stopping{false};
    bool m_threadEnded = false;
    std::mutex m_endMutex;
    std::condition_variable m_endCondition;
};
