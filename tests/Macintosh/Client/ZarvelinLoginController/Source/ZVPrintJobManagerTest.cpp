// The job manager with jobs of the test's own: which steps each pass runs,
// when the next pass comes, commands, removal, stopping, and many threads
// at once.
#include "ZVPrintJobManager.h"
#include "ManagedJobTestSupport.h"
#include "ThreadTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zvtest;
using namespace std::chrono_literals;

// The fixed time the manager's clock returns and the plan cases measure from, so that every due
// time in these tests is an exact offset such as kNow + 4.
constexpr std::time_t kNow = 1'700'000'000;

class ZVPrintJobManagerTest : public ::testing::Test
{
protected:
    // The factory numbers jobs 1, 2, 3 in the order they are made (the counter is
    // pre-incremented), records which connection each was made for, and gives each FakeJob the
    // script stored under its key. The default terminateWait is long enough for a pass to end; a
    // test passes a short one to make stopping run out of time.
    std::unique_ptr<ZVPrintJobManager> makeManager(std::chrono::milliseconds terminateWait = 5s)
    {
        ZVPrintJobManagerTiming timing;
        timing.terminateWait = terminateWait;
        // Time never moves for the manager, so a plan made from these jobs depends only on their
        // own states.
        timing.now = [] { return kNow; };
        auto factory = [this](unsigned connectionKey, CFStringRef, CFStringRef, CFStringRef, CFStringRef) {
            std::uint32_t const key = ++m_nextKey;
            recorder.add(std::to_string(key) + ": made for " + std::to_string(connectionKey));
            // Several pipe threads can add jobs at once, so reads of the script map are locked.
            std::lock_guard const lock(m_scriptsMutex);
            // With no script for this key, operator[] inserts and hands over a default JobScript.
            return std::make_unique<FakeJob>(key, m_scripts[key], recorder);
        };
        return std::make_unique<ZVPrintJobManager>(factory, windows, timing);
    }
    // Takes effect only if called before the job with that key is made, because the factory looks
    // the script up at that moment.
    void scriptJob(std::uint32_t key, JobScript script)
    {
        std::lock_guard const lock(m_scriptsMutex);
        m_scripts[key] = script;
    }
    static unsigned addJob(ZVPrintJobManager& manager, unsigned connectionKey)
    {
        return manager.AddJob(connectionKey, CFSTR("routing"), CFSTR("queue"), CFSTR("doc"), CFSTR("app"));
    }
    // Waits for the event, then a moment more so that a pass that should
    // not have run would show.
    std::vector<std::string> eventsAfter(std::string const& last)
    {
        EXPECT_TRUE(eventually([&] { return recorder.has(last); })) << last;
        std::this_thread::sleep_for(50ms);
        return recorder.events();
    }

    Recorder recorder;
    FakeWindows windows{recorder};

private:
    // Atomic so that jobs added from several threads at once still get distinct keys.
    std::atomic<std::uint32_t> m_nextKey{0};
    std::mutex m_scriptsMutex;
    std::map<std::uint32_t, JobScript> m_scripts;
};

TEST(ZVPlanNextPassTest, TheNextPassFollowsTheJobsThatStillWait)
{
    // The delay the plan gives when no job waits for anything.
    constexpr std::time_t kYear = kZVJobManagerIdleDelaySecs;
    ZVJobPassState const prompts{.needsPreProcessing = true};
    ZVJobPassState const done{};
    // A job waiting for post-processing whose cost poll falls the given number of seconds after
    // kNow.
    auto const costDueIn = [](std::time_t seconds) {
        return ZVJobPassState{.needsPostProcessing = true, .nextCostPoll = kNow + seconds};
    };
    ZVJobPassState const waitingForJobId{.needsPostProcessing = true, .nextCostPoll = 0};
    struct Case
    {
        char const* name;
        std::vector<ZVJobPassState> jobs;
        ZVNextPass expected;
    };
    // Worked: a poll due in 4 s plans a sleep of 4 + 1 = 5 s, and one already 30 s past plans the
    // 1 s minimum. Among polls due in 10, 3 and 7 s, the 3 s poll gives a 4 s sleep, and
    // needPostProcess counts all three waiting jobs. A job still waiting for prompts makes the
    // pass run at once, and its sleep stays at the idle delay.
    Case const cases[] = {
        {"no jobs: idle for a year", {}, {.runAtOnce = false, .sleepDelaySecs = kYear}},
        {"finished jobs: idle", {done, done}, {.sleepDelaySecs = kYear}},
        {"prompts pending: at once", {prompts}, {.runAtOnce = true, .sleepDelaySecs = kYear, .needPreProcess = 1}},
        {"prompts win over a cost wait",
         {costDueIn(3), prompts},
         {.runAtOnce = true, .sleepDelaySecs = kYear, .needPreProcess = 1, .needPostProcess = 1}},
        {"waiting for the job id: every second", {waitingForJobId}, {.sleepDelaySecs = 1, .needPostProcess = 1}},
        {"cost poll due in 4 s: 5 s", {costDueIn(4)}, {.sleepDelaySecs = 5, .needPostProcess = 1}},
        {"cost poll already past: 1 s", {costDueIn(-30)}, {.sleepDelaySecs = 1, .needPostProcess = 1}},
        {"the earliest poll wins",
         {costDueIn(10), done, costDueIn(3), costDueIn(7)},
         {.sleepDelaySecs = 4, .needPostProcess = 3}},
    };
    for (Case const& c : cases) {
        ZVNextPass const next = zvPlanNextPass(c.jobs, kNow);
        EXPECT_EQ(next.runAtOnce, c.expected.runAtOnce) << c.name;
        EXPECT_EQ(next.sleepDelaySecs, c.expected.sleepDelaySecs) << c.name;
        EXPECT_EQ(next.needPreProcess, c.expected.needPreProcess) << c.name;
        EXPECT_EQ(next.needPostProcess, c.expected.needPostProcess) << c.name;
    }
}

TEST_F(ZVPrintJobManagerTest, TwoJobsAddedTogetherAreSetUpAtOnceAndPromptOnePerPass)
{
    // Holds the first pass back until both jobs are added, so that the one pass sets up both.
    Gate firstPass;
    windows.firstPassGate = &firstPass;
    auto const manager = makeManager();
    manager->zvInit();
    EXPECT_EQ(addJob(*manager, 7), 1u);
    EXPECT_EQ(addJob(*manager, 8), 2u);
    firstPass.open();

    // The second pass follows at once, not after the idle year.
    std::vector<std::string> const expected = {
        "1: made for 7", "2: made for 8", "pass", "1: Setup",  "2: Setup",
        "1: Prompt",     "restore",       "pass", "2: Prompt", "restore",
    };
    EXPECT_EQ(eventsAfter("2: Prompt"), expected);
    // 0 means the thread ended within terminateWait; the bounded-wait test shows -1 when it does
    // not.
    EXPECT_EQ(manager->zvTerminate(), 0);
}

TEST_F(ZVPrintJobManagerTest, AJobCancelledInSetUpIsDeletedWithoutItsPrompts)
{
    // Job 1 cancels itself during Setup; it never got a job id, so its deletion shows id 0.
    scriptJob(1, {.cancelInSetup = true});
    auto const manager = makeManager();
    manager->zvInit();
    addJob(*manager, 3);
    addJob(*manager, 4);

    // Job 2's prompt shows that the pass has already got past job 1.
    eventsAfter("2: Prompt");
    EXPECT_TRUE(recorder.has("1: deleted id 0"));
    EXPECT_FALSE(recorder.has("1: Prompt"));
    EXPECT_FALSE(recorder.has("2: deleted id 0"));
    EXPECT_EQ(manager->zvTerminate(), 0);
}

TEST_F(ZVPrintJobManagerTest, CommandsReachTheirJobInOrderAndThoseOfRemovedJobsAreDropped)
{
    auto const manager = makeManager();
    manager->zvInit();
    unsigned const gone = addJob(*manager, 1);
    unsigned const kept = addJob(*manager, 2);
    // The id makes the removed job's deletion event recognisable as "deleted id 55".
    manager->SetJobID(gone, 55);
    manager->zvMarkJobToRemove(gone);
    manager->zvAddJobCommand({.jobKey = kept, .command = kZVJobCommandAccept, .featureName = "first"});
    // Waits until the job is deleted, so that the commands below reach a job that is already gone.
    ASSERT_TRUE(eventually([&] { return recorder.has("1: deleted id 55"); }));

    manager->zvAddJobCommand({.jobKey = gone, .command = kZVJobCommandCancel, .featureName = "late"});
    manager->zvAddJobCommand({.jobKey = kept, .command = kZVJobCommandAccept, .featureName = "second"});
    // 999 is the key of no job, so this command is dropped.
    manager->zvAddJobCommand({.jobKey = 999, .command = kZVJobCommandCancel, .featureName = "unknown"});
    manager->zvAddJobCommand({.jobKey = kept, .command = kZVJobCommandCancel, .featureName = "third"});
    // The cancel named "third" deletes job 2, which had no id, hence "deleted id 0".
    eventsAfter("2: deleted id 0");

    std::vector<std::string> commands;
    for (std::string const& event : recorder.events())
        if (event.find("command") != std::string::npos)
            commands.push_back(event);
    // Accept shows up as command 1 and cancel as command 2; the removed job's command and the
    // unknown key's command leave no trace.
    EXPECT_EQ(commands, (std::vector<std::string>{"2: command 1 first", "2: command 1 second", "2: command 2 third"}));
    EXPECT_EQ(manager->zvTerminate(), 0);
}

TEST_F(ZVPrintJobManagerTest, AnOpenCostPreviewWakesTheThreadForItsPollAndKeepsTheAppInFront)
{
    // The poll is due: the thread comes back one second later, unasked.
    scriptJob(1, {.costPreview = true, .nextCostPoll = kNow});
    auto const manager = makeManager();
    manager->zvInit();
    addJob(*manager, 1);
    ASSERT_TRUE(eventually([&] { return recorder.count("1: PostProcess") >= 1; }));
    auto const firstPoll = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return recorder.count("1: PostProcess") >= 2; }));
    // Allows 100 ms of slack on the one-second wait.
    EXPECT_GE(std::chrono::steady_clock::now() - firstPoll, 900ms);

    EXPECT_EQ(manager->zvTerminate(), 0);
    // No "restore" is recorded while the preview stays open.
    EXPECT_FALSE(recorder.has("restore"));
}

TEST_F(ZVPrintJobManagerTest, TerminateJoinsTheThread)
{
    // Counted before the manager exists; zvInit adds exactly one thread, and zvTerminate must take
    // it away again.
    long const before = baselineThreadCount();
    auto const manager = makeManager();
    manager->zvInit();
    EXPECT_EQ(threadCount(), before + 1);
    addJob(*manager, 1);
    eventsAfter("1: Prompt");

    EXPECT_EQ(manager->zvTerminate(), 0);
    EXPECT_EQ(threadCount(), before);
}

TEST_F(ZVPrintJobManagerTest, TerminateWaitsOnlyWithinItsBoundAndNoPassFollows)
{
    Gate prompt;
    scriptJob(1, {.promptGate = &prompt});
    // A 100 ms bound, with job 1's prompt held shut by the gate so that the pass cannot end in
    // time.
    auto const manager = makeManager(100ms);
    manager->zvInit();
    addJob(*manager, 1);
    ASSERT_TRUE(eventually([&] { return recorder.has("1: Prompt"); }));
    // A pipe thread adds a second job while the pass is blocked; it is joined only after the gate
    // opens.
    std::thread pipeThread([&] { addJob(*manager, 2); });

    auto const start = std::chrono::steady_clock::now();
    // -1 means the pass did not end within the bound; 2 s is only a loose ceiling on the wait.
    EXPECT_EQ(manager->zvTerminate(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    prompt.open();
    pipeThread.join();
    // Once the prompt is let go the thread ends, and a second call reports 0. No pass follows, so
    // job 2 is never set up.
    EXPECT_EQ(manager->zvTerminate(), 0);
    EXPECT_FALSE(recorder.has("2: Setup"));
}

// A pipe thread whose backend has gone withdraws its job while another
// job's prompt holds the pass, as its own prompt would: the call goes to the
// windows at once, and the pass goes on once the window has closed.
TEST_F(ZVPrintJobManagerTest, AWithdrawalReachesTheWindowsWithoutWaitingForTheOpenPrompt)
{
    Gate prompt;
    scriptJob(1, {.promptGate = &prompt});
    // The same gate holds both job 1's prompt and the withdrawn window, so a withdrawal that went
    // through the pass could not return while the gate stays shut.
    windows.withdrawnPromptGate = &prompt;
    auto const manager = makeManager();
    manager->zvInit();
    unsigned const open = addJob(*manager, 1);
    ASSERT_TRUE(eventually([&] { return recorder.has("1: Prompt"); }));
    std::atomic<bool> returned{false};
    std::thread pipeThread([&] {
        manager->WithdrawJob(open);
        returned = true;
    });
    // The gate opens only after this check, so if WithdrawJob blocked, eventually would run out
    // and yield false.
    bool const withoutWaiting = eventually([&] { return returned.load(); });
    prompt.open(); // lets a withdrawal that waited for the pass end
    pipeThread.join();
    EXPECT_TRUE(withoutWaiting);
    EXPECT_TRUE(recorder.has("withdraw 1"));
    // A new job reaching its prompt shows the pass was not left stuck by the withdrawal.
    addJob(*manager, 2);
    EXPECT_TRUE(eventually([&] { return recorder.has("2: Prompt"); })) << "the pass went on";
    EXPECT_EQ(manager->zvTerminate(), 0);
}

TEST_F(ZVPrintJobManagerTest, PipeThreadsAndTheWindowWorkOnJobsWhileTheThreadRuns)
{
    // 6 × 20 = 120 jobs, made with keys 1 to 120.
    constexpr int kThreads = 6;
    constexpr int kJobsEach = 20;
    auto const manager = makeManager();
    manager->zvInit();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&manager, thread] {
            for (int job = 0; job < kJobsEach; ++job) {
                unsigned const key = addJob(*manager, static_cast<unsigned>(thread));
                // The id is ten times the key, so a deletion event ties the two together, for
                // example key 7 with "7: deleted id 70".
                manager->SetJobID(key, key * 10);
                manager->zvAddJobCommand({.jobKey = key, .command = kZVJobCommandCancel, .featureName = "done"});
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Every job keeps its own id and is deleted once its cancel arrives.
    for (std::uint32_t key = 1; key <= kThreads * kJobsEach; ++key)
        EXPECT_TRUE(eventually([&] {
            return recorder.has(std::to_string(key) + ": deleted id " + std::to_string(key * 10));
        })) << key;
    EXPECT_EQ(manager->zvTerminate(), 0);
}

} // namespace
