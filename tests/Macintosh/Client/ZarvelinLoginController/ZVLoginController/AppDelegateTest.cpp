// The application delegate's menu actions, the status menu that offers them
// and the window that offers them when the program is started again.
#include "AppDelegate.h"
#include "PrintJobTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVDialogLaunchers.h"
#include "ZVHeadlessBackend.h"
#include "ZVMessageDlg.h"

#include <gtest/gtest.h>

namespace {

using namespace zvjobtest;

class AppDelegateMenuTest : public ::testing::Test
{
protected:
    // The login is held by ZVPrintJob itself, not by one job, so it is cleared after each test to
    // keep it out of the next.
    void TearDown() override { ZVPrintJob::Logout(); }

    // A login the controller remembers, as a job that signed in leaves it.
    static void logIn(ZVPrintJob& job)
    {
        job.AccountingServer().SetServerName(cfText("10.0.0.5").get());
        job.SetLogin(cfText("jdoe").get(), CFSTR("usr"));
    }

    zvtest::TempDir tree;
    zvtest::ScopedEnv root{"ZV_ROOT", tree.path().c_str()};
    ScriptedWindows windows;
    RecordingAnswers answers;
    ZVLoginControllerApp app;
    ManualClocks clocks;
    // The context holds the members declared above it, which are built first, and it is given a
    // manual clock.
    ZVPrintJobContext context{windows, answers, app, "EN", clocks.clock()};
    AppDelegate delegate{app, windows};
};

TEST_F(AppDelegateMenuTest, LogoutIsOfferedOnlyWhileALoginIsRememberedAndForgetsIt)
{
    EXPECT_FALSE(delegate.validateMenuItem(ZVMenuAction::kLogout));
    EXPECT_TRUE(delegate.validateMenuItem(ZVMenuAction::kServerMessages));

    // Job id 7 with no further inputs; the login it takes stays remembered after the job is gone.
    ZVPrintJob job(context, 7, nullptr, nullptr, nullptr, nullptr);
    logIn(job);
    EXPECT_TRUE(delegate.validateMenuItem(ZVMenuAction::kLogout));

    // Logging out forgets the login, but Server Messages stays enabled either way.
    delegate.menuItemLogout();
    EXPECT_FALSE(delegate.validateMenuItem(ZVMenuAction::kLogout));
    EXPECT_FALSE(ZVPrintJob::zvIsLoggedIn());
    EXPECT_TRUE(delegate.validateMenuItem(ZVMenuAction::kServerMessages));
}

TEST_F(AppDelegateMenuTest, TheStatusMenuOffersTheActionsToAUserAsValidated)
{
    struct Case
    {
        char const* name;
        bool loggedIn;
        char const* script;
        char const* error;
    };
    for (Case const& c : {
             Case{"logout while logged in", true, "menu \"Log Out\"\nmenu Quit", ""},
             Case{"logout without a login", false, "menu \"Log Out\"\nmenu Quit",
                  "line 1: menu: the menu item Log Out is disabled"},
         }) {
        SCOPED_TRACE(c.name);
        // The backend plays the script as the user with a two-second limit; user keeps a reference
        // to it because the application takes ownership of it.
        auto backend = std::make_unique<ZVHeadlessBackend>(ZVHeadlessOptions{c.script, std::chrono::seconds(2)});
        ZVHeadlessBackend const& user = *backend;
        NSApplication application(std::move(backend));
        ZVPrintJob job(context, 7, nullptr, nullptr, nullptr, nullptr);
        if (c.loggedIn)
            logIn(job);
        // The titles do not depend on the login; only whether Log Out can be used does.
        std::shared_ptr<NSMenu> const menu = delegate.makeStatusMenu();
        std::vector<std::string> titles;
        for (auto const& item : menu->items()) {
            titles.push_back(item->title());
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"Server Messages", "Log Out", "Quit"}));
        application.zvSetStatusMenu(menu);
        application.run();
        EXPECT_TRUE(application.zvIsTerminating());
        // Without a login the first script line fails on the disabled item, yet the run still ends
        // terminating.
        EXPECT_EQ(user.errors().empty() ? "" : user.errors().front(), c.error);
        EXPECT_FALSE(ZVPrintJob::zvIsLoggedIn());
    }
}

// No status area on the desktop: a second start of the program reopens this
// one, whose menu window offers the same items to the user.
TEST_F(AppDelegateMenuTest, TheMenuWindowOffersTheStatusMenusItemsWhenReopened)
{
    // A message source with no messages, so the Server Messages window opens without content; it
    // must live until zvTerminate at the end.
    struct NoMessages : ZVMessageClientIf
    {
        void zvAddMsg(char const*, long) override {}
        int zvGetMsgCount() override { return 0; }
        bool zvGetMsgAtIndex(int, std::string&) override { return false; }
        void zvClearMsgs() override {}
    } messages;
    ZVMessageDlgLauncher::zvInit(&messages);
    struct Case
    {
        char const* name;
        bool loggedIn;
        char const* script;
        char const* error;
        bool loggedInAfter;
        bool messagesShown;
    };
    for (Case const& c : {
             Case{"logout forgets the login", true, "wait ZVMenuWindow\npress menuItemLogout\npress terminate", "",
                  false, false},
             Case{"logout is disabled without a login", false, "wait ZVMenuWindow\npress menuItemLogout",
                  "line 2: press: menuItemLogout is disabled", false, false},
             Case{"server messages opens their window and keeps the login", true,
                  "press \"Server Messages\"\nwait ZVMessageDlg\npress Quit", "", true, true},
         }) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_unique<ZVHeadlessBackend>(ZVHeadlessOptions{c.script, std::chrono::seconds(2)});
        ZVHeadlessBackend const& user = *backend;
        NSApplication application(std::move(backend));
        ZVPrintJob job(context, 7, nullptr, nullptr, nullptr, nullptr);
        if (c.loggedIn)
            logIn(job);
        // Its own delegate, whose window goes before the application.
        AppDelegate reopened(app, windows);
        // The reopened delegate answers true and shows its menu window before the application runs
        // the script.
        EXPECT_TRUE(reopened.applicationShouldHandleReopen(application, false));
        NSWindow* const shown = application.zvFindWindow(kZVMenuWindowIdentifier);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title(), "Zarvelin Login Controller");
        application.run();
        EXPECT_TRUE(application.zvIsTerminating());
        EXPECT_EQ(user.errors().empty() ? "" : user.errors().front(), c.error);
        EXPECT_EQ(ZVPrintJob::zvIsLoggedIn(), c.loggedInAfter);
        EXPECT_EQ(application.zvFindWindow("ZVMessageDlg") != nullptr, c.messagesShown);
        // TearDown runs only once after all cases, so each case logs out itself so the next case
        // starts without a login.
        ZVPrintJob::Logout();
    }
    ZVMessageDlgLauncher::zvTerminate();
}

} // namespace
