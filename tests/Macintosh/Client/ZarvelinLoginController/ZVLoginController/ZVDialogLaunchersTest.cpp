/*
 * Tests the functions that hand prompts and alerts from any thread to the main thread's run loop.
 * A worker thread calling zvExecSelectorForModalDlg blocks while the main thread, running the
 * application, shows the prompt and calls the model's acceptance. The worker then gets the
 * prompt's result; on the main thread itself the call runs the prompt inline. Once zvAppTerminate
 * has been called, the handoffs tried here return at once: -1 for dialogs and 0 for a
 * confirmation. Alerts of a cause return at once and are dropped while one of the same cause is
 * open. The front-application helpers save and restore which application is active.
 */
#include "ZVDialogLaunchers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FakePromptModel.h"
#include "HeadlessApp.h"
#include "PromptFixtures.h"

namespace {

using zvtest::alertsOnScreen;
using zvtest::FakePromptModel;
using zvtest::HeadlessApp;

// The script shared by the first two tests fills both login fields and presses OK. The default
// onAccept then makes the prompt return 0.
constexpr char const* kFillAndAccept = "wait ZVPopupDlg\nfill feature_logon.primaryID a\n"
                                       "fill feature_logon.secondaryID b\npress ok_btn\n";

// The model notes the thread the acceptance ran on.
struct ThreadNotingModel : FakePromptModel
{
    std::thread::id acceptedOn;
    ThreadNotingModel()
    {
        data = zvtest::loginDialog();
        // Records the calling thread, so tests can check that acceptance runs on the main thread.
        // It returns 0, like the default.
        onAccept = [this](ZVFeatureAcceptData&) {
            acceptedOn = std::this_thread::get_id();
            return 0;
        };
    }
};

TEST(ZVDialogLaunchersTest, AWorkerWaitsWhileTheMainThreadRunsThePrompt)
{
    HeadlessApp headless(kFillAndAccept);
    ThreadNotingModel model;
    std::atomic<int> result{99};
    // The worker posts the prompt and waits for its answer. It then terminates the application, so
    // that run() below returns.
    std::thread worker([&] {
        result = zvExecSelectorForModalDlg(&model);
        zvAppTerminate();
    });
    // The main thread runs the loop that serves the worker's prompt. It returns only after the
    // worker's zvAppTerminate.
    headless.app().run();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // Acceptance ran on this main thread, not on the worker.
    EXPECT_EQ(model.acceptedOn, std::this_thread::get_id());
    EXPECT_TRUE(headless.backend().errors().empty());
}

TEST(ZVDialogLaunchersTest, OnTheMainThreadTheHandOffRunsInline)
{
    HeadlessApp headless(kFillAndAccept);
    ThreadNotingModel model;
    // There is no run() here: on the main thread the handoff drives the prompt itself.
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), 0);
    EXPECT_EQ(model.acceptedOn, std::this_thread::get_id());
    EXPECT_EQ(model.accepted.size(), 1u);
}

TEST(ZVDialogLaunchersTest, ANestedModalRunServesAWorkersAlert)
{
    struct Case
    {
        char const* answer;
        int result;
    };
    // Closed from its title bar, the alert is its No: the worker is not left waiting.
    Case const cases[] = {{"answer Yes", 1}, {"answer No", 0}, {"close NSAlert", 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.answer);
        // The prompt opens first. While its modal run is up, the worker's confirmation appears and
        // is answered; Escape then cancels the prompt, which gives 1.
        HeadlessApp headless(std::string("wait ZVPopupDlg\nwait NSAlert\n") + c.answer +
                             "\nwait ZVPopupDlg\nkey escape\n");
        FakePromptModel model;
        model.data = zvtest::loginDialog();
        std::atomic<int> confirmed{99};
        // Posted from a worker while the main thread is inside the prompt's modal run, so that
        // nested run must serve it.
        std::thread worker([&] { confirmed = zvExecSelectorForConfirmAlert("Arbitrary Code", "Proceed?"); });
        EXPECT_EQ(zvExecSelectorForModalDlg(&model), 1);
        worker.join();
        // Yes gives 1. No and the title bar's close both give 0.
        EXPECT_EQ(confirmed.load(), c.result);
        EXPECT_TRUE(headless.backend().errors().empty());
    }
}

TEST(ZVDialogLaunchersTest, AWaitingHandOffFailsOnceTerminationBegins)
{
    // The user never answers: after the idle limit the application ends.
    HeadlessApp headless("wait ZVPopupDlg\n", std::chrono::milliseconds(100));
    FakePromptModel model;
    model.data = zvtest::loginDialog();
    std::atomic<int> result{99};
    // The worker blocks on the prompt until the idle limit ends the application.
    std::thread worker([&] { result = zvExecSelectorForModalDlg(&model); });
    headless.app().run();
    worker.join();
    // The result is -1 with no acceptance: termination answered the waiting worker instead of the
    // user.
    EXPECT_EQ(result.load(), -1);
    EXPECT_TRUE(model.accepted.empty());
}

TEST(ZVDialogLaunchersTest, AfterTerminationEveryHandOffFailsAtOnce)
{
    HeadlessApp headless("");
    FakePromptModel model;
    model.data = zvtest::loginDialog();
    // Terminated from the main thread before any handoff is made.
    zvAppTerminate();
    std::thread worker([&] {
        EXPECT_EQ(zvExecSelectorForModalDlg(&model), -1);
        EXPECT_EQ(zvExecSelectorForNonModalDlg(&model), -1);
        EXPECT_EQ(zvExecSelectorForDialogUpdate(&model), -1);
        // A confirmation has no -1. After termination it answers 0, the same as No.
        EXPECT_EQ(zvExecSelectorForConfirmAlert("t", "m"), 0);
        zvExecSelectorForAlert("t", "m");
    });
    worker.join();
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), -1);
    // None of the calls, on the worker or on the main thread, showed a window.
    EXPECT_TRUE(headless.backend().shownWindows().empty());
}

// Finds the visible alert whose informative text equals the given text. Returns nullptr when there
// is none.
NSWindow* alertSaying(std::string const& text)
{
    for (NSWindow* window : NSApp->windows())
        if (window->isVisible() && window->identifier() == "NSAlert" &&
            static_cast<NSTextField*>(window->zvFindView("informative"))->stringValue() == text)
            return window;
    return nullptr;
}

// A worker hands alerts of causes over and goes on at once; while a cause's
// alert is open the next of that cause shows nothing, and once the user has
// closed it (by its button or its title bar) the next one shows.
TEST(ZVDialogLaunchersTest, AnAlertOfACauseNeverWaitsAndShowsOnlyWhileNoneOfItsCauseIsOpen)
{
    HeadlessApp headless("");
    // All three posts return at once without a loop turn, which is why the join can come before
    // the loop runs.
    std::thread worker([] {
        zvExecSelectorForCauseAlert("disk", "Disk full", "first");
        zvExecSelectorForCauseAlert("disk", "Disk full", "second");
        zvExecSelectorForCauseAlert("enrolment", "Not enrolled", "third");
    });
    worker.join();
    // One loop turn shows what was posted: first and third. second was dropped because first, of
    // the same cause, was still open.
    headless.app().zvTurnLoopOnce();
    EXPECT_EQ(alertsOnScreen(), (std::vector<std::string>{"first", "third"}));

    // One alert is closed by its OK button and the other by its title bar. Both ways free their
    // cause for the next alert.
    static_cast<NSButton*>(alertSaying("first")->zvFindView("OK"))->performClick();
    alertSaying("third")->performClose();
    zvExecSelectorForCauseAlert("disk", "Disk full", "fourth");
    zvExecSelectorForCauseAlert("enrolment", "Not enrolled", "fifth");
    headless.app().zvTurnLoopOnce();
    EXPECT_EQ(alertsOnScreen(), (std::vector<std::string>{"fourth", "fifth"}));
    // Closes the remaining non-modal alerts, fourth and fifth.
    zvCloseNonModalDlgs();
    EXPECT_TRUE(alertsOnScreen().empty());
}

TEST(ZVDialogLaunchersTest, AnAlertBringsThisApplicationForwardFirst)
{
    HeadlessApp headless("wait NSAlert\nanswer OK\n");
    // Another application object is made frontmost, so this application starts inactive.
    NSWorkspace::sharedWorkspace().zvSetFrontmostApplication(std::make_shared<NSRunningApplication>(1));
    ASSERT_FALSE(headless.app().isActive());
    // Returns only after the script has answered OK.
    zvExecSelectorForAlert("Title", "Text");
    EXPECT_TRUE(headless.app().isActive());
    EXPECT_TRUE(headless.backend().errors().empty());
}

TEST(ZVDialogLaunchersTest, TheFrontIsGivenBackToTheApplicationTheUserWasIn)
{
    struct Case
    {
        char const* what;
        bool otherInFront;
        bool otherBack;
    };
    // When this application is already in front, nothing is saved, so the other one stays
    // inactive.
    Case const cases[] = {{"another in front", true, true}, {"this one in front", false, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessApp headless("");
        auto other = std::make_shared<NSRunningApplication>(1);
        NSWorkspace::sharedWorkspace().zvSetFrontmostApplication(
            c.otherInFront ? other : NSRunningApplication::currentApplication());
        std::shared_ptr<NSRunningApplication> saved;
        // Fills saved with the frontmost application only when it is not this one.
        zvGetFrontAppIfNotSelf_ReleaseCurrent(saved);
        zvBecomeFrontMostApp();
        EXPECT_TRUE(headless.app().isActive());
        // Activates the saved application again and clears saved, as the nullptr check shows.
        zvMakeFrontMostApp_ReleaseAppObj(saved);
        EXPECT_EQ(saved, nullptr);
        EXPECT_EQ(other->isActive(), c.otherBack);
    }
}

} // namespace
