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
