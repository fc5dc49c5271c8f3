// The print jobs' window hand-off as the job-manager thread uses it: each
// prompt and question runs on the main thread while the job's thread
// waits, and nothing runs once the application is ending.
#include "ZVPromptWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakePromptModel.h"
#include "HeadlessApp.h"
#include "PromptFixtures.h"
#include "ThreadTestSupport.h"

#include "ZVDialogLaunchers.h"

namespace {

using zvtest::FakePromptModel;
using zvtest::HeadlessApp;

TEST(ZVPromptWindowsTest, AJobThreadGetsThePromptAndTheUsersAnswer)
{
    struct Case
    {
        char const* answer;
        bool yes;
    } const cases[] = {{"Yes", true}, {"No", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.answer);
        HeadlessApp headless(std::string("wait ZVPopupDlg\nfill feature_logon.primaryID a\n"
                                         "fill feature_logon.secondaryID b\npress ok_btn\nwait NSAlert\nanswer ") +
                             c.answer + "\n");
        FakePromptModel model;
        model.data = zvtest::loginDialog();
        ZVPromptWindows windows;
        std::atomic<int> shown{99};
        std::atomic<int> confirmed{-1};
        std::thread job([&] {
            shown = windows.ExecModalDlg(&model);
            confirmed = windows.ConfirmAlert("Arbitrary Code", "Proceed?") ? 1 : 0;
            zvAppTerminate();
        });
        headless.app().run();
        job.join();
        EXPECT_EQ(shown.load(), 0);
        EXPECT_EQ(model.accepted.size(), 1u);
        EXPECT_EQ(confirmed.load(), c.yes ? 1 : 0);
        EXPECT_TRUE(headless.backend().errors().empty());
    }
}

// A pipe thread withdraws the prompt of a job whose backend has gone while
// the user is typing in it: another job's withdrawal leaves it open, its
// own closes it, and the job's thread gets -1 with nothing accepted. A
// prompt of a job that no longer waits is never shown.
TEST(ZVPromptWindowsTest, AWithdrawnPromptClosesAndAnswersNothing)
{
    HeadlessApp headless("wait ZVPopupDlg\nfill feature_logon.primaryID a\n");
    FakePromptModel model;
    model.data = zvtest::loginDialog();
    model.jobKey = 7;
    ZVPromptWindows windows;
    std::atomic<int> withdrawn{99};
    std::atomic<int> unseen{99};
    std::size_t shownBefore = 0;
    std::size_t shownAfter = 0;
    auto const countShown = [&headless](std::size_t& count) {
        performSelectorOnMainThread([&] { count = headless.backend().shownWindows().size(); }, true);
    };
    // Not by the idle user's end of the application.
    bool endedRunning = false;
    std::thread job([&] {
        withdrawn = windows.ExecModalDlg(&model);
        model.jobWaits = false;
        countShown(shownBefore);
        unseen = windows.ExecModalDlg(&model);
        countShown(shownAfter);
        endedRunning = !headless.app().zvIsTerminating();
        zvAppTerminate();
    });
    bool openAfterAnotherJobs = false;
    std::thread pipe([&] {
        auto const promptOpen = [] {
            bool open = false;
            performSelectorOnMainThread([&open] { open = NSApp->zvFindWindow("ZVPopupDlg") != nullptr; }, true);
            return open;
        };
        if (!zvtest::eventually(promptOpen))
            return;
        windows.WithdrawPrompt(8);
        openAfterAnotherJobs = promptOpen();
        windows.WithdrawPrompt(7);
    });
    headless.app().run();
    job.join();
    pipe.join();
    EXPECT_TRUE(openAfterAnotherJobs);
    EXPECT_TRUE(endedRunning);
    EXPECT_EQ(withdrawn.load(), -1);
    EXPECT_EQ(unseen.load(), -1);
    EXPECT_TRUE(model.accepted.empty());
    EXPECT_EQ(shownAfter, shownBefore) << "the prompt of a job that no longer waits was shown";
    EXPECT_TRUE(headless.backend().errors().empty());
}

TEST(ZVPromptWindowsTest, NothingIsShownOnceTheApplicationIsEnding)
{
    HeadlessApp headless("");
    FakePromptModel model;
    model.data = zvtest::loginDialog();
    ZVPromptWindows windows;
    std::thread job([] { zvAppTerminate(); });
    headless.app().run();
    job.join();
    std::atomic<int> shown{99};
    std::atomic<bool> confirmed{true};
    std::thread late([&] {
        shown = windows.ExecModalDlg(&model);
        confirmed = windows.ConfirmAlert("Arbitrary Code", "Proceed?");
    });
    late.join();
    EXPECT_EQ(shown.load(), -1);
    EXPECT_FALSE(confirmed.load());
    EXPECT_TRUE(model.accepted.empty());
}

} // namespace
