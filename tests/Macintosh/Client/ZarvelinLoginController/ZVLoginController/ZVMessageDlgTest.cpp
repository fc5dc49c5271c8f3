/*
 * Tests the message dialog launcher against an in-memory message store. Each test hands the
 * launcher a store through zvInit, then requests the dialog through the selector and one turn of
 * the headless loop. It then inspects the window controller's table, buttons and the windows the
 * back end recorded as shown. TearDown terminates the launcher and makes the current application
 * frontmost again, so no window or store carries into the next test.
 */
#include "ZVMessageDlg.h"

#include <gtest/gtest.h>

#include "HeadlessApp.h"

namespace {

using zvtest::HeadlessApp;

// Keeps messages in a vector; zvAddMsg builds each string from exactly length characters, so the
// text needs no terminator.
struct FakeMessages : ZVMessageClientIf
{
    std::vector<std::string> messages;
    void zvAddMsg(char const* text, long length) override { messages.emplace_back(text, length); }
    int zvGetMsgCount() override { return static_cast<int>(messages.size()); }
    bool zvGetMsgAtIndex(int index, std::string& text) override
    {
        // A negative index or one past the end reports false and leaves text untouched, e.g. index
        // 2 on a two-message store.
        if (index < 0 || index >= zvGetMsgCount()) {
            return false;
        }
        text = messages[static_cast<std::size_t>(index)];
        return true;
    }
    void zvClearMsgs() override { messages.clear(); }
};

class ZVMessageDlgTest : public ::testing::Test
{
protected:
    // Runs after every test, failed ones included, so a test that stops early still leaves no
    // launcher state behind.
    void TearDown() override
    {
        ZVMessageDlgLauncher::zvTerminate();
        NSWorkspace::sharedWorkspace().zvSetFrontmostApplication(NSRunningApplication::currentApplication());
    }

    // The request goes through the loop, as from the message client's thread.
    void show(HeadlessApp& headless)
    {
        zvExecSelectorForMsgDlg();
        headless.app().zvTurnLoopOnce();
    }

    // Dereferences the controller unchecked, so it is only valid once show() has made the window.
    NSTableView& table() { return *ZVMessageDlgLauncher::zvWindowController()->m_ptblvMessagesTable; }

    FakeMessages store;
};

TEST_F(ZVMessageDlgTest, TheWindowIsMadeOnceAndReused)
{
    HeadlessApp headless("");
    store.messages = {"Toner low", "Job 7 printed"};
    ZVMessageDlgLauncher::zvInit(&store);
    show(headless);
    ZVMessageDlg* const first = ZVMessageDlgLauncher::zvWindowController();
    ASSERT_NE(first, nullptr);
    NSWindow* const window = first->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(table().numberOfRows(), 2);
    EXPECT_EQ(table().zvCellText(0, 1), "Job 7 printed");

    // OK hides the window but keeps the controller; the second request must reuse both and reload
    // the table from the store, now three rows.
    first->m_pbtnOK->performClick();
    EXPECT_FALSE(window->isVisible());
    store.messages.push_back("Quota reached");
    show(headless);
    EXPECT_EQ(ZVMessageDlgLauncher::zvWindowController(), first);
    EXPECT_EQ(first->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(table().numberOfRows(), 3);
    // The back end logs one entry per show, so two entries of the same name mean one window shown
    // twice.
    EXPECT_EQ(headless.backend().shownWindows(), (std::vector<std::string>{"ZVMessageDlg", "ZVMessageDlg"}));
}

// Clear asks first, since the messages cannot be had again; an empty list
// says so instead of showing a blank, and offers nothing to clear.
TEST_F(ZVMessageDlgTest, ClearAsksFirstAndAnEmptyListSaysSo)
{
    struct Case
    {
        char const* answer;
        std::size_t left;
    };
    // Cancel keeps both messages; Clear empties the store and the table.
    for (Case const& c : {Case{"Cancel", 2}, Case{"Clear", 0}}) {
        SCOPED_TRACE(c.answer);
        HeadlessApp headless(std::string("wait ZVMessageDlg\npress clear\nwait NSAlert\nanswer ") + c.answer + "\n");
        store.messages = {"one", "two"};
        ZVMessageDlgLauncher::zvInit(&store);
        show(headless);
        // With two messages the no-messages text starts hidden.
        EXPECT_TRUE(ZVMessageDlgLauncher::zvWindowController()->m_ptxtNoMessages->isHidden());
        // The alert is answered on later loop turns; five turns bound the test if the script
        // stalls.
        for (int turn = 0; turn < 5 && !headless.backend().scriptFinished(); ++turn) {
            headless.app().zvTurnLoopOnce();
        }
        EXPECT_TRUE(headless.backend().errors().empty());
        EXPECT_TRUE(headless.backend().scriptFinished());
        EXPECT_EQ(store.messages.size(), c.left);
        EXPECT_EQ(table().numberOfRows(), static_cast<NSInteger>(c.left));
        ZVMessageDlg& dialog = *ZVMessageDlgLauncher::zvWindowController();
        // After Clear (0 left) the placeholder shows and Clear is disabled; after Cancel (2 left)
        // the reverse.
        EXPECT_EQ(dialog.m_ptxtNoMessages->isHidden(), c.left > 0);
        EXPECT_EQ(dialog.m_pbtnClear->isEnabled(), c.left > 0);
        // Terminated inside the loop so the second case's zvInit starts without the first case's
        // window.
        ZVMessageDlgLauncher::zvTerminate();
    }
}

TEST_F(ZVMessageDlgTest, OkHandsTheFrontBackToTheApplicationTheUserWasIn)
{
    HeadlessApp headless("");
    auto other = std::make_shared<NSRunningApplication>(4242);
    // Another application is frontmost before the dialog appears, so showing it must activate this
    // one.
    NSWorkspace::sharedWorkspace().zvSetFrontmostApplication(other);
    ZVMessageDlgLauncher::zvInit(&store);
    show(headless);
    EXPECT_TRUE(headless.app().isActive());
    ZVMessageDlgLauncher::zvWindowController()->m_pbtnOK->performClick();
    // OK hands activation back to the application that was frontmost before the dialog.
    EXPECT_TRUE(other->isActive());
}

TEST_F(ZVMessageDlgTest, WithoutInitNoWindowIsMade)
{
    HeadlessApp headless("");
    // No zvInit ran here and the previous TearDown terminated the launcher, so the request has no
    // store and makes no window.
    show(headless);
    EXPECT_EQ(ZVMessageDlgLauncher::zvWindowController(), nullptr);
    EXPECT_TRUE(headless.backend().shownWindows().empty());
}

} // namespace
