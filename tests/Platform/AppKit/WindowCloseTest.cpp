// Closing a window from its title bar acts as its Cancel: a modal run on it
// always ends, so that whoever waits for the window is never left blocked.
#include "AppKitTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// Without an answer the old modal run went on until the idle limit ended the
// session, which shows as NSModalResponseAbort.
constexpr auto kIdleLimit = 2s;

struct ZVCloseCase
{
    char const* name;
    bool cancelButton;
    NSModalResponse expected;
};

TEST(WindowClose, FromTheTitleBarEndsTheModalRunAsItsCancel)
{
    for (ZVCloseCase const& c : {
             ZVCloseCase{"without a Cancel button", false, NSModalResponseCancel},
             ZVCloseCase{"through its Cancel button", true, 7},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless("close Prompt", kIdleLimit);
        NSWindow window(NSMakeSize(200, 100), "Prompt");
        auto ok = std::make_shared<NSButton>(NSMakeRect(10, 10, 80, 32));
        ok->setKeyEquivalent(kZVKeyReturn);
        ok->setAction([](NSControl&) { NSApp->stopModalWithCode(NSModalResponseOK); });
        window.contentView().addSubview(ok);
        if (c.cancelButton) {
            auto cancel = std::make_shared<NSButton>(NSMakeRect(100, 10, 80, 32));
            cancel->setKeyEquivalent(kZVKeyEscape);
            cancel->setAction([&window](NSControl&) {
                NSApp->stopModalWithCode(7);
                window.close();
            });
            window.contentView().addSubview(cancel);
        }
        EXPECT_EQ(headless.app->runModalForWindow(window), c.expected);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(headless.user->errors().empty()) << headless.user->errors().front();
    }
}

TEST(WindowClose, AnAlertClosedFromItsTitleBarAnswersCancel)
{
    struct Case
    {
        char const* name;
        bool confirm;
        NSModalResponse expected;
    };
    for (Case const& c : {
             // A Yes/No alert closed is its No, never its Yes.
             Case{"yes or no", true, NSAlertAlternateReturn},
             Case{"plain", false, NSModalResponseCancel},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless("wait NSAlert\nclose NSAlert", kIdleLimit);
        std::unique_ptr<NSAlert> alert =
            NSAlert::alertWithMessageText("Held", c.confirm ? "Yes" : "", c.confirm ? "No" : "", "", "The job waits.");
        EXPECT_EQ(alert->runModal(), c.expected);
        EXPECT_FALSE(alert->window()->isVisible());
        EXPECT_TRUE(headless.user->errors().empty()) << headless.user->errors().front();
    }
}

// Shown without a modal run, an alert is on screen when the call returns,
// and hands its one answer over when the user gives it.
TEST(WindowClose, ANonModalAlertAnswersOnceByItsButtonOrItsClose)
{
    struct Case
    {
        char const* name;
        char const* script;
        bool withCancel;
        NSModalResponse expected;
    };
    for (Case const& c : {
             Case{"its button", "wait NSAlert\nanswer OK", true, NSAlertFirstButtonReturn},
             Case{"escape", "wait NSAlert\nkey escape", true, NSAlertSecondButtonReturn},
             // The title bar's close presses Cancel, and the close answers nothing more.
             Case{"the title bar, with Cancel", "wait NSAlert\nclose NSAlert", true, NSAlertSecondButtonReturn},
             Case{"the title bar", "wait NSAlert\nclose NSAlert", false, NSModalResponseCancel},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless(c.script, kIdleLimit);
        NSAlert alert;
        alert.setMessageText("Held");
        alert.addButtonWithTitle("OK");
        if (c.withCancel)
            alert.addButtonWithTitle("Cancel");
        std::vector<NSModalResponse> answers;
        alert.zvBeginNonModal([&answers](NSModalResponse answer) {
            answers.push_back(answer);
            NSApp->terminate();
        });
        EXPECT_TRUE(alert.window()->isVisible());
        EXPECT_EQ(NSApp->modalWindow(), nullptr);
        headless.app->run();
        EXPECT_EQ(answers, std::vector<NSModalResponse>{c.expected});
        EXPECT_FALSE(alert.window()->isVisible());
        EXPECT_TRUE(headless.user->errors().empty()) << headless.user->errors().front();
    }
}

TEST(WindowClose, TheDelegateMayAnswerTheCloseItself)
{
    zvtest::HeadlessApp headless("close Preview", kIdleLimit);
    NSWindow window(NSMakeSize(200, 100), "Preview");
    struct Answering : NSWindowDelegate
    {
        int asked = 0;
        bool windowShouldClose(NSWindow& closing) override
        {
            ++asked;
            // Posts its own cancel, then goes as a Cancel button would.
            closing.close();
            NSApp->terminate();
            return false;
        }
    } delegate;
    window.setDelegate(&delegate);
    window.makeKeyAndOrderFront();
    headless.app->run();
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(headless.user->errors().empty()) << headless.user->errors().front();
    window.setDelegate(nullptr);
}

TEST(WindowClose, AModalRunEndsWhenItsWindowIsDestroyed)
{
    zvtest::HeadlessApp headless({}, kIdleLimit);
    auto window = std::make_unique<NSWindow>(NSMakeSize(200, 100), "Prompt");
    performSelectorOnMainThread([&window] { window.reset(); }, false);
    EXPECT_EQ(headless.app->runModalForWindow(*window), NSModalResponseCancel);
}

} // namespace
