// The application delegate's menu actions.
#include "AppDelegate.h"
#include "PrintJobTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace zvjobtest;

class AppDelegateMenuTest : public ::testing::Test
{
protected:
    void TearDown() override { ZVPrintJob::Logout(); }

    zvtest::TempDir tree;
    zvtest::ScopedEnv root{"ZV_ROOT", tree.path().c_str()};
    ScriptedWindows windows;
    RecordingAnswers answers;
    ZVLoginControllerApp app;
    ManualClocks clocks;
    ZVPrintJobContext context{windows, answers, app, "EN", clocks.clock()};
    AppDelegate delegate{app, windows};
};

TEST_F(AppDelegateMenuTest, LogoutIsOfferedOnlyWhileALoginIsRememberedAndForgetsIt)
{
    EXPECT_FALSE(delegate.validateMenuItem(ZVMenuAction::kLogout));
    EXPECT_TRUE(delegate.validateMenuItem(ZVMenuAction::kServerMessages));

    ZVPrintJob job(context, 7, nullptr, nullptr, nullptr, nullptr);
    job.AccountingServer().SetServerName(cfText("10.0.0.5").get());
    job.SetLogin(cfText("jdoe").get(), CFSTR("usr"));
    EXPECT_TRUE(delegate.validateMenuItem(ZVMenuAction::kLogout));

    delegate.menuItemLogout();
    EXPECT_FALSE(delegate.validateMenuItem(ZVMenuAction::kLogout));
    EXPECT_FALSE(ZVPrintJob::zvIsLoggedIn());
    EXPECT_TRUE(delegate.validateMenuItem(ZVMenuAction::kServerMessages));
}

} // namespace
