/*
 * Tests how blocks are handed to the main thread of the headless application and how modal runs
 * nest and end. performSelectorOnMainThread either queues a block for the run loop or, when asked
 * to wait, blocks the caller until the main thread has run it; it answers 0 when the block ran and
 * -1 once termination has begun or when no application exists. Modal runs nest, a stop ends only
 * the innermost one with its code, and termination aborts them all. The last tests cover the
 * delegate's launch and termination calls, the one-application rule and activation.
 */
#include "AppKitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The main thread sits in run() while the worker hands off; the worker terminates the application
// after the hand-off returns, which is what lets run() and join() finish.
TEST(MainThreadHandOff, FromAWorkerWaitsUntilTheMainThreadHasRunIt)
{
    zvtest::HeadlessApp headless;
    std::thread::id ranOn;
    bool finishedWhenReturned = false;
    int result = 99;
    std::thread worker([&] {
        bool finished = false;
        result = performSelectorOnMainThread(
            [&] {
                // The sleep widens the window in which an early return would show up as finished
                // still being false.
                std::this_thread::sleep_for(20ms);
                ranOn = std::this_thread::get_id();
                finished = true;
            },
            true);
        finishedWhenReturned = finished;
        NSApp->terminate();
    });
    headless.app->run();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finishedWhenReturned);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// On the main thread a waiting hand-off cannot wait for the loop it is blocking, so it runs at
// once; the queued one runs only when the loop turns.
TEST(MainThreadHandOff, OnTheMainThreadAWaitingOneRunsInlineAndANonWaitingOneIsQueued)
{
    zvtest::HeadlessApp headless;
    std::vector<std::string> order;
    EXPECT_EQ(performSelectorOnMainThread([&] { order.push_back("queued"); }, false), 0);
    EXPECT_EQ(performSelectorOnMainThread([&] { order.push_back("inline"); }, true), 0);
    EXPECT_EQ(order, std::vector<std::string>{"inline"});
    // One turn of the loop serves the block queued earlier.
    headless.app->zvTurnLoopOnce();
    EXPECT_EQ(order, (std::vector<std::string>{"inline", "queued"}));
}

// The inner modal run starts inside a hand-off served by the outer run, and the promise makes the
// second thread hand off only once the inner run is serving blocks. That stop therefore ends the
// inner run with 7, after which the first block stops the outer run with 3.
TEST(MainThreadHandOff, NestedModalRunsStillServeHandOffs)
{
    zvtest::HeadlessApp headless;
    NSWindow outer(NSMakeSize(200, 100), "outer");
    NSWindow inner(NSMakeSize(100, 50), "inner");
    std::promise<void> innerRunning;
    NSModalResponse innerCode = 0;
    NSWindow* modalSeenByLateHandOff = nullptr;

    std::thread first([&] {
        performSelectorOnMainThread(
            [&] {
                // Queued before the inner run starts: served inside it.
                performSelectorOnMainThread([&] { innerRunning.set_value(); }, false);
                innerCode = NSApp->runModalForWindow(inner);
                // Reached only after the inner run returned, so this stop ends the outer run.
                NSApp->stopModalWithCode(3);
            },
            true);
    });
    std::thread second([&] {
        // Set by the block queued inside the inner run, so the hand-off below arrives while inner
        // is the modal window.
        innerRunning.get_future().wait();
        performSelectorOnMainThread(
            [&] {
                modalSeenByLateHandOff = NSApp->modalWindow();
                NSApp->stopModalWithCode(7);
            },
            true);
    });
    // Returns once the first thread's block stops it; both workers' waiting hand-offs have then
    // completed.
    NSModalResponse const outerCode = headless.app->runModalForWindow(outer);
    first.join();
    second.join();
    EXPECT_EQ(modalSeenByLateHandOff, &inner);
    EXPECT_EQ(innerCode, 7);
    EXPECT_EQ(outerCode, 3);
    EXPECT_EQ(NSApp->modalWindow(), nullptr);
}

// In each case the block is never run and the hand-off returns -1, whether termination began
// before the call or while the worker was waiting on it.
TEST(MainThreadHandOff, AWaitingHandOffReturnsMinusOneOnceTerminationHasBegun)
{
    struct Case
    {
        char const* name;
        bool terminateFirst;
        bool waitUntilDone;
    };
    for (Case const& c :
         {Case{.name = "queued, then terminated", .terminateFirst = false, .waitUntilDone = true},
          Case{.name = "after termination, waiting", .terminateFirst = true, .waitUntilDone = true},
          Case{.name = "after termination, not waiting", .terminateFirst = true, .waitUntilDone = false}}) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless;
        if (c.terminateFirst)
            headless.app->terminate();
        std::atomic<bool> ran{false};
        std::atomic<int> result{99};
        std::thread worker([&] { result = performSelectorOnMainThread([&] { ran = true; }, c.waitUntilDone); });
        // The main thread never turns the loop here: without termination the worker would wait for ever.
        std::this_thread::sleep_for(30ms);
        headless.app->terminate();
        worker.join();
        // A run after termination is expected to return without serving the block that was queued.
        headless.app->run();
        EXPECT_EQ(result.load(), -1);
        EXPECT_FALSE(ran.load());
    }
}

// The block terminates the application while it runs; the worker still gets 0 and sees the block
// finished, so termination does not cut short a block already under way.
TEST(MainThreadHandOff, ASelectorAlreadyRunningIsWaitedForThroughTermination)
{
    zvtest::HeadlessApp headless;
    std::atomic<bool> finished{false};
    int result = 99;
    bool finishedWhenReturned = false;
    std::thread worker([&] {
        result = performSelectorOnMainThread(
            [&] {
                NSApp->terminate();
                std::this_thread::sleep_for(20ms);
                finished = true;
            },
            true);
        finishedWhenReturned = finished;
    });
    headless.app->run();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(finishedWhenReturned);
}

// Without a HeadlessApp there is no application to hand off to.
TEST(MainThreadHandOff, WithoutAnApplicationFails)
{
    bool ran = false;
    EXPECT_EQ(performSelectorOnMainThread([&] { ran = true; }, true), -1);
    EXPECT_FALSE(ran);
}

// The outer run serves the queued block, which queues terminate and starts the inner run; that run
// serves the terminate, which ends both runs with NSModalResponseAbort. Any run started after
// termination answers Abort at once.
TEST(ModalRuns, TerminationAbortsEveryNestedRunAndLaterRunsAtOnce)
{
    zvtest::HeadlessApp headless;
    NSWindow outer(NSMakeSize(200, 100), "outer");
    NSWindow inner(NSMakeSize(100, 50), "inner");
    NSModalResponse innerCode = 0;
    performSelectorOnMainThread(
        [&] {
            performSelectorOnMainThread([] { NSApp->terminate(); }, false);
            innerCode = NSApp->runModalForWindow(inner);
        },
        false);
    EXPECT_EQ(headless.app->runModalForWindow(outer), NSModalResponseAbort);
    EXPECT_EQ(innerCode, NSModalResponseAbort);
    EXPECT_EQ(headless.app->runModalForWindow(outer), NSModalResponseAbort);
}

// stopModal without a code ends the inner run with NSModalResponseStop; control returns to the
// block, the outer window is modal again, and its own stop ends the outer run with -1.
TEST(ModalRuns, StopEndsOnlyTheInnermostRunWithItsCode)
{
    zvtest::HeadlessApp headless;
    NSWindow outer(NSMakeSize(200, 100), "outer");
    NSWindow inner(NSMakeSize(100, 50), "inner");
    std::vector<NSModalResponse> codes;
    performSelectorOnMainThread(
        [&] {
            performSelectorOnMainThread([] { NSApp->stopModal(); }, false);
            codes.push_back(NSApp->runModalForWindow(inner));
            EXPECT_EQ(NSApp->modalWindow(), &outer);
            NSApp->stopModalWithCode(-1);
        },
        false);
    codes.push_back(headless.app->runModalForWindow(outer));
    EXPECT_EQ(codes, (std::vector<NSModalResponse>{NSModalResponseStop, -1}));
    EXPECT_TRUE(outer.isVisible()) << "a modal run leaves closing to its caller";
}

// Launch is announced to the delegate when run starts; the terminate queued from there ends the
// run, and the delegate hears of termination before run returns.
TEST(Application, RunTellsTheDelegateOfLaunchAndTermination)
{
    struct Recorder : NSApplicationDelegate
    {
        std::vector<std::string> events;
        void applicationDidFinishLaunching(NSApplication&) override
        {
            events.push_back("launched");
            performSelectorOnMainThread([] { NSApp->terminate(); }, false);
        }
        void applicationWillTerminate(NSApplication&) override { events.push_back("terminating"); }
    } recorder;
    zvtest::HeadlessApp headless;
    headless.app->setDelegate(&recorder);
    headless.app->run();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"launched", "terminating"}));
}

// Constructing a second HeadlessApp while one exists throws std::logic_error; the thread that
// built the application counts as the main thread.
TEST(Application, OneAtATimeAndTheMainThreadIsTheOneThatMadeIt)
{
    zvtest::HeadlessApp headless;
    EXPECT_THROW(zvtest::HeadlessApp second, std::logic_error);
    EXPECT_TRUE(NSApp->zvIsMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = NSApp->zvIsMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

// Making another application frontmost deactivates this one; activating the current application
// takes the front back and deactivates the other.
TEST(Application, ActivationFollowsTheFrontApplication)
{
    zvtest::HeadlessApp headless;
    auto other = std::make_shared<NSRunningApplication>(1);
    NSWorkspace::sharedWorkspace().zvSetFrontmostApplication(other);
    EXPECT_FALSE(headless.app->isActive());
    EXPECT_TRUE(other->isActive());
    NSRunningApplication::currentApplication()->activateWithOptions(NSApplicationActivateAllWindows |
                                                                    NSApplicationActivateIgnoringOtherApps);
    EXPECT_TRUE(headless.app->isActive());
    EXPECT_FALSE(other->isActive());
}

} // namespace
