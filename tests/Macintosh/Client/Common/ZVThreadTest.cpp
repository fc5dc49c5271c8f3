// The worker-thread bases: events, idle time-outs, wake-ups, and that every
// thread is joined when its owner stops it.
#include "HostileFile.h"
#include "ScopedSignalHandler.h"
#include "ThreadTestSupport.h"
#include "TraceFileFixture.h"
#include "ZVException.h"
#include "ZVSimpleThread.h"
#include "ZVSocketPThread.h"
#include "zvCException.h"
#include "zvCFunctionTracer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zvtest;

// Records each handled event index under a mutex and counts time-outs and the exit call in
// atomics, because the handlers run on the worker thread while the test reads from its own.
class RecordingThread : public ZVSimpleThread
{
public:
    explicit RecordingThread(std::chrono::milliseconds idle = std::chrono::hours(1))
        : ZVSimpleThread(L"RecordingThread", false)
    {
        // The one-hour default keeps the idle handler quiet in tests that do not look for it; a
        // short value makes it fire repeatedly.
        m_sleepDelay = idle;
    }
    ~RecordingThread()
    {
        // Stop and join here so that a thread the test left running is finished before the members
        // its handlers write to are destroyed.
        zvSignalStopThread();
        zvTerminateThread();
    }
    void zvHandleThreadEvent(unsigned long index) override
    {
        std::lock_guard const lock(mutex);
        handled.push_back(index);
    }
    void zvHandleThreadTimeout() override { ++timeouts; }
    void zvHandleThreadExit() override { exited = true; }

    std::vector<unsigned long> handledEvents()
    {
        std::lock_guard const lock(mutex);
        return handled;
    }

    std::mutex mutex;
    std::vector<unsigned long> handled;
    std::atomic<int> timeouts{0};
    std::atomic<bool> exited{false};
};

TEST(ZVSimpleThreadTest, EventsOutsideTheListAreRefusedAndChangeNothing)
{
    RecordingThread thread;
    thread.zvInitThread();
    unsigned long event = 0;
    thread.zvCreateThreadEvent(event);
    EXPECT_EQ(event, 1u) << "the terminate event comes first";
    // Index 2 is one past the only created event, 100 is far past it, and -1 wraps to the largest
    // unsigned long; all three calls must refuse each one.
    for (unsigned long const index : {2ul, 100ul, static_cast<unsigned long>(-1)}) {
        EXPECT_FALSE(thread.zvSetThreadEvent(index)) << index;
        EXPECT_FALSE(thread.zvResetThreadEvent(index)) << index;
        EXPECT_FALSE(thread.zvThreadEventSignaled(index)) << index;
    }
    // A new event starts unsignalled, and set and reset toggle it, each returning true for a valid
    // index.
    EXPECT_FALSE(thread.zvThreadEventSignaled(event));
    EXPECT_TRUE(thread.zvSetThreadEvent(event));
    EXPECT_TRUE(thread.zvThreadEventSignaled(event));
    EXPECT_TRUE(thread.zvResetThreadEvent(event));
    EXPECT_FALSE(thread.zvThreadEventSignaled(event));
}

TEST(ZVSimpleThreadTest, AnEventSetWithTheStopIsHandledBeforeTheThreadEnds)
{
    long const before = baselineThreadCount();
    RecordingThread thread;
    thread.zvInitThread();
    unsigned long event = 0;
    thread.zvCreateThreadEvent(event);
    // The event is set and the stop is requested before the thread starts, so its first pass sees
    // both, and the event must still be handled before it exits.
    thread.zvSetThreadEvent(event);
    thread.zvSignalStopThread();
    thread.zvBeginThread();
    thread.zvTerminateThread();
    EXPECT_EQ(thread.handledEvents(), std::vector<unsigned long>{event});
    EXPECT_TRUE(thread.exited);
    // The count taken before construction only matches again if the thread was joined, not merely
    // told to stop.
    EXPECT_EQ(threadCount(), before) << "the thread is joined";
}

TEST(ZVSimpleThreadTest, EventsWakeTheThreadAndTheIdleTimeOutCallsItsHandler)
{
    RecordingThread thread(std::chrono::milliseconds(5));
    thread.zvInitThread();
    unsigned long event = 0;
    thread.zvCreateThreadEvent(event);
    thread.zvBeginThread();
    // With a 5 ms idle time, two time-outs show the handler repeats rather than firing once.
    EXPECT_TRUE(eventually([&] { return thread.timeouts >= 2; }));
    thread.zvSetThreadEvent(event);
    EXPECT_TRUE(eventually([&] { return thread.handledEvents().size() == 1; }));
    EXPECT_FALSE(thread.zvThreadEventSignaled(event)) << "handled events are reset";
}

TEST(ZVSimpleThreadTest, StartingWithoutInitialisationThrows)
{
    RecordingThread thread;
    try {
        thread.zvBeginThread();
        FAIL() << "no exception";
    } catch (ZVException const& error) {
        // 45310 is the code expected when zvBeginThread comes before zvInitThread.
        EXPECT_EQ(error.zvGetErrorCode(), 45310u);
    }
}

// No further process or thread for the user: root is exempt from the
// limit, so the child becomes another user first.
bool forbidNewThreads()
{
    // Root first changes to another user id; if that fails the body reports failure instead of
    // passing without a limit in force.
    if (::geteuid() == 0 && ::setuid(65534) != 0)
        return false;
    // A zero soft and hard process limit makes each later thread creation by this user fail with
    // EAGAIN.
    struct rlimit const none{0, 0};
    return ::setrlimit(RLIMIT_NPROC, &none) == 0;
}

// A thread that cannot be started throws the start error with every part
// of its message filled in.
TEST(ZVSimpleThreadTest, AThreadThatCannotStartThrowsItsFilledMessage)
{
    // The body runs in the helper's child, so the changed user and limit end with it and do not
    // reach other tests.
    EXPECT_TRUE(passesWithinBounds([] {
        RecordingThread thread;
        thread.zvInitThread();
        // The thread is initialised before the limit is set, so only its start is affected.
        if (!forbidNewThreads())
            return false;
        try {
            thread.zvBeginThread();
        } catch (ZVException& error) {
            std::wstring const& message = error.zvGetErrorMessage();
            std::fprintf(stderr, "thrown: %lu %ls\n", error.zvGetErrorCode(), message.c_str());
            // The whole message is compared, so the function name, both error values and the name
            // given to the constructor must all appear exactly.
            return error.zvGetErrorCode() == EAGAIN &&
                   message == L"ZVSimpleThread::zvBeginThread: pthread_create() failed. errno=11 iErr=11 "
                              L"m_strThreadName='RecordingThread'.";
        }
        // Reaching here means the start succeeded despite the limit, which fails the body.
        return false;
    }));
}

// Counts the wake-ups its thread sees until it is stopped.
class WakeCounter : public ZVSocketPThread
{
public:
    WakeCounter() : ZVSocketPThread("WakeCounter") {}
    ~WakeCounter() override { zvTerminate(); }
    // Loops until stopped, waiting with no time-out and draining the wake-up bytes after each wake
    // so the next wait blocks again.
    long zvThreadRun() override
    {
        while (zvThreadState() == kThreadRunning) {
            ZVSocketPThreadWait const wait = zvWaitForSockets(-1, 0, std::chrono::milliseconds(-1));
            if (wait.wokenUp) {
                zvDrainWakeup();
                ++wakeups;
            }
        }
        zvBroadcastShutdown();
        return 0;
    }
    using ZVSocketPThread::zvSleepUnlessWoken;
    std::atomic<int> wakeups{0};
};

TEST(ZVSocketPThreadTest, WakeUpsThatPileUpAreSeenAsOne)
{
    WakeCounter thread;
    thread.zvWakeupSocInit();
    // Three wake-ups are queued before the thread exists, and the pair holds them until the first
    // wait.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(thread.zvWakeup(), 0);
    thread.zvCreateThread();
    EXPECT_TRUE(eventually([&] { return thread.wakeups == 1; }));
    // The pause gives any extra wake-up time to show before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(thread.wakeups, 1) << "the three bytes were drained at once";
}

TEST(ZVSocketPThreadTest, StoppingANeverStartedThreadOnlyClosesThePair)
{
    WakeCounter thread;
    thread.zvWakeupSocInit();
    // 76050 is what signalling shutdown returns for a thread that never ran.
    EXPECT_EQ(thread.zvSignalShutdown(), 76050);
    thread.zvTerminate();
    EXPECT_EQ(thread.zvWakeup(), 76040) << "the pair is closed";
    EXPECT_EQ(thread.zvThreadState(), ZVSocketPThread::kThreadStopped);
}

TEST(ZVSocketPThreadTest, TerminateStopsAndJoinsARunningThread)
{
    long const before = baselineThreadCount();
    {
        WakeCounter thread;
        thread.zvWakeupSocInit();
        thread.zvCreateThread();
        EXPECT_EQ(thread.zvThreadState(), ZVSocketPThread::kThreadRunning);
        thread.zvTerminate();
        EXPECT_EQ(thread.zvThreadState(), ZVSocketPThread::kThreadStopped);
        // Checked inside the scope, before the destructor's own zvTerminate, so the join must come
        // from the explicit call.
        EXPECT_EQ(threadCount(), before);
    }
}

TEST(ZVSocketPThreadTest, ASleepEndsAtAWakeUp)
{
    WakeCounter thread;
    thread.zvWakeupSocInit();
    // One wake-up is pending before the sleep starts, so the 30-second sleep must end at once; 5
    // seconds allows for a slow machine.
    thread.zvWakeup();
    auto const start = std::chrono::steady_clock::now();
    thread.zvSleepUnlessWoken(std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

void ignoreSignal(int) {}

// Signals keep interrupting the sleep; each time the rest is slept again,
// down to the last fraction of a millisecond.
TEST(ZVSocketPThreadTest, ASleepThatSignalsInterruptLastsItsWholeTime)
{
    // The handler does nothing, but unlike SIGUSR1's default action it lets the process live while
    // each signal cuts the sleep short.
    ScopedSignalHandler const interrupting(SIGUSR1, ignoreSignal);
    WakeCounter thread;
    thread.zvWakeupSocInit();
    pthread_t const sleeper = ::pthread_self();
    std::atomic<bool> slept{false};
    std::thread signaller([&] {
        // Sends SIGUSR1 to the test thread every 50 microseconds until all rounds are done.
        while (!slept) {
            ::pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // A sleep cut short ends after the last signal before its end: a few
    // rounds make sure that one comes within its last millisecond.
    auto const time = std::chrono::milliseconds(20);
    std::vector<std::chrono::steady_clock::duration> took;
    for (int round = 0; round < 5; ++round) {
        auto const start = std::chrono::steady_clock::now();
        thread.zvSleepUnlessWoken(time);
        took.push_back(std::chrono::steady_clock::now() - start);
    }
    // The signaller is stopped and joined before the checks, so no signal arrives after the
    // handler's scope ends.
    slept = true;
    signaller.join();
    for (auto const each : took)
        EXPECT_GE(each, time);
}

// Runs one failing loop the way every worker does, then its own clean-up.
class FailingWorker : public ZVSocketPThread
{
public:
    explicit FailingWorker(std::function<void()> loop) : ZVSocketPThread("FailingWorker"), m_loop(std::move(loop)) {}
    ~FailingWorker() override { zvTerminate(); }
    long zvThreadRun() override
    {
        // The tracer's name is the bracketed prefix each traced line below must carry.
        zvCFunctionTracer tracer("FailingWorker::zvThreadRun", nullptr, zvCFunctionTracer::eZVRetNone);
        // zvServeTraced runs the loop and traces whatever it throws through this tracer, so the
        // clean-up lines after it still run.
        zvServeTraced(tracer, m_loop);
        cleanedUp = true;
        zvBroadcastShutdown();
        return 0;
    }
    std::atomic<bool> cleanedUp{false};

private:
    std::function<void()> m_loop;
};

using ZVSocketPThreadTraceTest = TraceFileTest;

TEST_F(ZVSocketPThreadTraceTest, WhatAWorkerThrowsIsTracedAndItsCleanUpStillRuns)
{
    struct Case
    {
        char const* what;
        std::function<void()> loop;
        std::string traced;
    };
    // One case for each kind of exception the trace tells apart: the client-layer type with its
    // code, text, file and line, a standard exception with its text, and any other thrown value.
    Case const cases[] = {
        {.what = "client-layer error",
         .loop = [] { throw zvCException(-7, "pipe gone", "worker.cpp", 12); },
         .traced = "[FailingWorker::zvThreadRun] zvCException: lErr=-7 errMsg='pipe gone' File='worker.cpp' lLine=12."},
        {.what = "standard exception",
         .loop = [] { throw std::runtime_error("socket vanished"); },
         .traced = "[FailingWorker::zvThreadRun] STL exception: socket vanished"},
        {.what = "anything else",
         .loop = [] { throw 42; },
         .traced = "[FailingWorker::zvThreadRun] Unknown exception."},
    };
    for (Case const& c : cases) {
        FailingWorker worker(c.loop);
        worker.zvWakeupSocInit();
        worker.zvCreateThread();
        // cleanedUp is only set after zvServeTraced returns, so seeing it proves the exception did
        // not end the thread early.
        EXPECT_TRUE(eventually([&] { return worker.cleanedUp.load(); })) << c.what;
        worker.zvTerminate();
        bool found = false;
        for (TraceLine const& line : lines())
            found = found || line.message.find(c.traced) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << c.traced;
    }
}

} // namespace
