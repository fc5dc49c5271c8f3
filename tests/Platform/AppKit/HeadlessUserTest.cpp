/*
 * Tests the scripted headless user, the window dump and the choice of backend. zvParseUserScript
 * is checked on its own for the steps it accepts and for line-numbered errors. zvtest::HeadlessApp
 * then plays a script against windows that each test builds. Each case compares the modal
 * response, the first recorded error and effects such as field text, selections, beeps or painted
 * pictures. Helper threads post their changes through performSelectorOnMainThread rather than
 * touching views directly. The dump tests parse zvDumpWindowJSON output with rapidjson.
 * BackendChoice tests set and clear environment variables through ScopedEnv and check which
 * backend, if any, is made.
 */
#include "AppKitTestSupport.h"
#include "CapturedStream.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVAppKitDump.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(UserScript, ParsesStepsAndRefusesBadLines)
{
    struct Case
    {
        char const* text;
        bool parses;
        char const* errorPart;
    };
    // The accepted rows show that comments, blank lines, CRLF endings and escaped quotes inside a
    // quoted argument are all taken. A trailing backslash inside a quote still counts as an
    // unclosed quote.
    for (Case const& c : {
             Case{"# a comment\n\nfill \"feature_logon.primaryID\" \"J. \\\"Doe\\\"\"\r\npress OK\n", true, ""},
             Case{"wait ZVPopupDlg 2.5\nkey return\nkey escape\ncheck box on\nradio mode 2\ndouble-click t 0", true,
                  ""},
             Case{"press OK\njump there", false, "line 2: unknown step jump"},
             Case{"fill field", false, "line 1: fill: wrong number of arguments"},
             Case{"fill \"open", false, "line 1: unclosed quote"},
             Case{"fill x \"a\\", false, "unclosed quote"},
             Case{"key tab", false, "neither return nor escape"},
             Case{"check box maybe", false, "neither on nor off"},
             Case{"wait w 0", false, "seconds"},
             Case{"wait-gone \"Sign in\" 2.5\nwait-gone w", true, ""},
             Case{"wait-gone w x", false, "seconds"},
             Case{"wait-gone", false, "line 1: wait-gone: wrong number of arguments"},
             Case{"wait-text cost \"1.50 EUR\" 2.5\nwait-text cost 0", true, ""},
             Case{"wait-text cost", false, "line 1: wait-text: wrong number of arguments"},
             Case{"wait-text cost x 0", false, "seconds"},
             Case{"click-row t x", false, "not a whole number"},
             Case{"menu \"New Printer...\"\nmenu Logout", true, ""},
             Case{"menu", false, "line 1: menu: wrong number of arguments"},
             Case{"picture Login \"/tmp/a b.png\"", true, ""},
             Case{"picture Login", false, "line 1: picture: wrong number of arguments"},
         }) {
        SCOPED_TRACE(c.text);
        std::vector<ZVScriptStep> steps;
        std::string error;
        EXPECT_EQ(zvParseUserScript(c.text, steps, error), c.parses);
        // For rows that parse, errorPart is empty; find("") returns 0, so for them only the return
        // value is really checked.
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    std::vector<ZVScriptStep> steps;
    std::string error;
    ASSERT_TRUE(zvParseUserScript("\n  fill \"feature_logon.primaryID\" \"J. \\\"Doe\\\"\"", steps, error));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].line, 2);
    EXPECT_EQ(steps[0].arguments, (std::vector<std::string>{"feature_logon.primaryID", "J. \"Doe\""}));
}

// A login-like window: an ID field, a password, OK enabled only with an ID.
class LoginWindow : public NSControlTextEditingDelegate
{
public:
    // The NSWindow's second argument is what the dump reports as "window" (Login), while setTitle
    // gives "Log in". Both "wait Login" and "wait \"Log in\"" succeed below.
    LoginWindow() : window(NSMakeSize(300, 160), "Login")
    {
        window.setTitle("Log in");
        id = std::make_shared<NSTextField>(NSMakeRect(100, 110, 180, 24));
        id->setIdentifier("id");
        // The delegate's controlTextDidChange enables OK. A script must therefore fill id, which
        // reaches this delegate, before "press OK" or "key return" can succeed.
        id->setDelegate(this);
        password = std::make_shared<NSSecureTextField>(NSMakeRect(100, 70, 180, 24));
        password->setIdentifier("password");
        ok = std::make_shared<NSButton>(NSMakeRect(200, 10, 80, 32));
        ok->setTitle("OK");
        // Return reaches OK and escape reaches Cancel. Their actions end the modal run with 0 and
        // 1, the codes the cases expect.
        ok->setKeyEquivalent(kZVKeyReturn);
        ok->setEnabled(false);
        ok->setAction([](NSControl&) { NSApp->stopModalWithCode(0); });
        auto cancel = std::make_shared<NSButton>(NSMakeRect(110, 10, 80, 32));
        cancel->setTitle("Cancel");
        cancel->setKeyEquivalent(kZVKeyEscape);
        cancel->setAction([](NSControl&) { NSApp->stopModalWithCode(1); });
        // This order fixes the dump's views array: id, password, OK, Cancel at indexes 0 to 3.
        for (auto const& view : std::vector<std::shared_ptr<NSView>>{id, password, ok, cancel})
            window.contentView().addSubview(view);
    }
    void controlTextDidChange(NSControl&) override { ok->setEnabled(!id->stringValue().empty()); }

    NSWindow window;
    std::shared_ptr<NSTextField> id;
    std::shared_ptr<NSSecureTextField> password;
    std::shared_ptr<NSButton> ok;
};

TEST(HeadlessUser, FillsFieldsAndEndsTheRunWithTheKeyOrButtonItPresses)
{
    struct Case
    {
        char const* name;
        char const* script;
        NSModalResponse code;
        char const* error;
    };
    for (Case const& c : {
             Case{"return", "wait Login\nfill id jdoe\nfill password s3cret\nkey return", 0, ""},
             Case{"escape", "wait \"Log in\"\nkey escape", 1, ""},
             Case{"press", "fill id jdoe\npress OK", 0, ""},
             Case{"disabled OK", "press OK", NSModalResponseAbort, "line 1: press: OK is disabled"},
             Case{"return on disabled OK", "key return", NSModalResponseAbort, "no enabled button answers return"},
             Case{"no such view", "fill nothing x", NSModalResponseAbort, "no view nothing"},
             Case{"wrong kind", "fill OK x", NSModalResponseAbort, "OK is a NSButton"},
             Case{"wait times out", "wait Elsewhere 0.05", NSModalResponseAbort, "no window Elsewhere within the time"},
             Case{"a picture without a screen", "picture Login x.png", NSModalResponseAbort,
                  "line 1: picture: no pictures without a screen"},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless(c.script);
        LoginWindow login;
        EXPECT_EQ(headless.app->runModalForWindow(login.window), c.code);
        // Only the first error is checked. It is empty when there is none, which the empty
        // expected text matches through find("").
        std::string const errors = headless.user->errors().empty() ? "" : headless.user->errors().front();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        // The error list must be empty exactly when the case expects no error, so an unexpected
        // extra failure is caught too.
        EXPECT_EQ(headless.user->errors().empty(), *c.error == '\0');
    }
}

// The picture is drawn when the step comes, of the window as the steps
// before it left it; a window that is not shown, or a painter that fails,
// ends the session.
TEST(HeadlessUser, APictureShowsTheWindowAsTheStepsBeforeItLeftIt)
{
    // Each painted entry records the window identifier, the path and the ID field's text at the
    // moment the picture step runs. "drawn" therefore proves the earlier fill took effect, and
    // shows the window was named by its title but reported by its identifier.
    struct Case
    {
        char const* name;
        char const* script;
        std::string painterAnswer;
        std::vector<std::string> painted; // window, file and the ID field's text at each picture
        NSModalResponse code;
        char const* error;
    };
    for (Case const& c : {
             Case{"drawn", "fill id jdoe\npicture \"Log in\" shot.png\nkey return", "", {"Login shot.png jdoe"}, 0, ""},
             Case{"not shown",
                  "picture Elsewhere shot.png",
                  "",
                  {},
                  NSModalResponseAbort,
                  "line 1: picture: no window Elsewhere"},
             Case{"the painter fails",
                  "picture Login shot.png",
                  "cannot write shot.png",
                  {"Login shot.png "},
                  NSModalResponseAbort,
                  "line 1: picture: cannot write shot.png"},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless(c.script);
        LoginWindow login;
        std::vector<std::string> painted;
        headless.user->setWindowPainter([&](NSWindow& window, std::string const& path) {
            painted.push_back(window.identifier() + " " + path + " " + login.id->stringValue());
            return c.painterAnswer;
        });
        EXPECT_EQ(headless.app->runModalForWindow(login.window), c.code);
        std::string const errors = headless.user->errors().empty() ? "" : headless.user->errors().front();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(headless.user->errors().empty(), *c.error == '\0');
        EXPECT_EQ(painted, c.painted);
    }
}

// A label that another thread changes while its window stays open, as a
// job's cost comes after its preview window is shown.
TEST(HeadlessUser, WaitsForALabelToShowATextThatAnotherThreadSets)
{
    // wait-text needs the exact text. "1.5 EUR" never equals "1.50 EUR", so the 0.5 s limit runs
    // out and the run ends with NSModalResponseAbort.
    struct Case
    {
        char const* name;
        char const* later;
        NSModalResponse code;
        char const* error;
    };
    for (Case const& c : {
             Case{"text comes", "1.50 EUR", 0, ""},
             Case{"another text", "1.5 EUR", NSModalResponseAbort, "cost did not show \"1.50 EUR\" within the time"},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless("wait Cost\nwait-text cost \"1.50 EUR\" 0.5\nkey return");
        NSWindow window(NSMakeSize(200, 80), "Cost");
        auto cost = std::make_shared<NSTextField>(NSMakeRect(10, 40, 180, 24));
        cost->setIdentifier("cost");
        cost->setStringValue("Cost Unknown");
        auto ok = std::make_shared<NSButton>(NSMakeRect(110, 5, 80, 32));
        ok->setKeyEquivalent(kZVKeyReturn);
        ok->setAction([](NSControl&) { NSApp->stopModalWithCode(0); });
        window.contentView().addSubview(cost);
        window.contentView().addSubview(ok);
        // The 100 ms sleep lies inside the 0.5 s limit of wait-text, so in the matching case the
        // text arrives before time runs out.
        std::thread setter([&] {
            std::this_thread::sleep_for(100ms);
            performSelectorOnMainThread([&] { cost->setStringValue(c.later); }, false);
        });
        EXPECT_EQ(headless.app->runModalForWindow(window), c.code);
        // The thread captures cost and c by reference, so it is joined before the loop body's
        // locals go away.
        setter.join();
        std::string const errors = headless.user->errors().empty() ? "" : headless.user->errors().front();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(headless.user->errors().empty(), *c.error == '\0');
    }
}

// A window the program closes by itself while another stays open, as a
// prompt withdrawn once its job no longer waits.
TEST(HeadlessUser, WaitsForAWindowThatTheProgramClosesToGo)
{
    struct Case
    {
        char const* name;
        bool closes;
        NSModalResponse code;
        char const* error;
    };
    for (Case const& c : {
             Case{"closed", true, 0, ""},
             Case{"left open", false, NSModalResponseAbort, "the window Note still shown after the time"},
         }) {
        SCOPED_TRACE(c.name);
        // "wait Note" needs Note shown, hence makeKeyAndOrderFront. The modal run is on other,
        // which holds the button that key return presses.
        zvtest::HeadlessApp headless("wait Note\nwait-gone Note 0.5\nkey return");
        NSWindow note(NSMakeSize(200, 80), "Note");
        note.makeKeyAndOrderFront();
        NSWindow other(NSMakeSize(200, 80), "Other");
        auto ok = std::make_shared<NSButton>(NSMakeRect(110, 5, 80, 32));
        ok->setKeyEquivalent(kZVKeyReturn);
        ok->setAction([](NSControl&) { NSApp->stopModalWithCode(0); });
        other.contentView().addSubview(ok);
        std::thread closer([&] {
            std::this_thread::sleep_for(100ms);
            // In the "left open" case the thread does nothing, so wait-gone fails after 0.5 s with
            // the window still shown.
            if (c.closes)
                performSelectorOnMainThread([&] { note.close(); }, false);
        });
        EXPECT_EQ(headless.app->runModalForWindow(other), c.code);
        closer.join();
        std::string const errors = headless.user->errors().empty() ? "" : headless.user->errors().front();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(headless.user->errors().empty(), *c.error == '\0');
    }
}

// The script types "9a1.0" one character at a time. 9 passes, a is refused with a beep, 1 gives
// "91", and "91." is refused because scanInt stops before the dot. Finally 0 gives "910", with two
// beeps in all.
TEST(HeadlessUser, TypingLetsTheFormatterRefuseCharactersWithABeep)
{
    struct Port : NSNumberFormatter
    {
        bool isPartialStringValid(std::string const& partial, std::string*, std::string*) const override
        {
            NSScanner scanner(partial);
            int value = 0;
            if (partial.empty() || (scanner.scanInt(&value) && scanner.isAtEnd()))
                return true;
            NSBeep();
            return false;
        }
    };
    // "close Port" closes the window. Closer's windowWillClose calls stopModal, so the run returns
    // NSModalResponseStop.
    zvtest::HeadlessApp headless("type port 9a1.0\nclose Port");
    NSWindow window(NSMakeSize(200, 60), "Port");
    auto field = std::make_shared<NSTextField>(NSMakeRect(10, 10, 100, 24));
    field->setIdentifier("port");
    field->setFormatter(std::make_shared<Port>());
    window.contentView().addSubview(field);
    struct Closer : NSWindowDelegate
    {
        void windowWillClose(NSWindow&) override { NSApp->stopModal(); }
    } closer;
    window.setDelegate(&closer);
    EXPECT_EQ(headless.app->runModalForWindow(window), NSModalResponseStop);
    EXPECT_EQ(field->stringValue(), "910");
    EXPECT_EQ(headless.user->beepCount(), 2);
    EXPECT_FALSE(window.isVisible());
}

// A session that prompts for every job shows windows as long as it runs:
// the record of them keeps the latest and stays the same size.
TEST(HeadlessUser, TheRecordOfShownWindowsKeepsTheLatestAndDoesNotGrow)
{
    zvtest::HeadlessApp headless;
    std::size_t constexpr kept = ZVHeadlessBackend::kShownWindowsKept;
    // Shows 3*kept+1 windows, numbered 0 to 3*kept, and expects only the last kept in the record.
    // With kept = 4, thirteen windows prompt-0 to prompt-12 are shown and prompt-9 to prompt-12
    // remain.
    for (std::size_t shown = 0; shown < 3 * kept + 1; ++shown) {
        NSWindow window(NSMakeSize(200, 60), "prompt-" + std::to_string(shown));
        window.makeKeyAndOrderFront();
        window.orderOut();
    }
    std::vector<std::string> const& record = headless.user->shownWindows();
    ASSERT_EQ(record.size(), kept);
    EXPECT_EQ(record.front(), "prompt-" + std::to_string(2 * kept + 1));
    EXPECT_EQ(record.back(), "prompt-" + std::to_string(3 * kept));
    // The capacity bound checks that the record's storage stays bounded, not only its size.
    EXPECT_LE(record.capacity(), 2 * kept);
}

TEST(HeadlessUser, AFinishedScriptEndsTheSessionAfterTheIdleLimit)
{
    // An empty script with a 30 ms idle limit. run() must return by itself no sooner than that,
    // marking the app as terminating without an error.
    zvtest::HeadlessApp headless("", 30ms);
    auto const started = std::chrono::steady_clock::now();
    headless.app->run();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    EXPECT_TRUE(headless.app->zvIsTerminating());
    EXPECT_TRUE(headless.user->errors().empty());
}

TEST(HeadlessUser, AScriptThatDoesNotParseEndsTheSession)
{
    // "press" without its argument fails to parse; run() still returns, with exactly one error
    // naming the cause.
    zvtest::HeadlessApp headless("press\n");
    headless.app->run();
    ASSERT_EQ(headless.user->errors().size(), 1u);
    EXPECT_NE(headless.user->errors()[0].find("wrong number of arguments"), std::string::npos);
}

TEST(HeadlessUser, ChoosesTableRowsComboItemsAndCheckBoxes)
{
    struct Source : NSTableViewDataSource
    {
        NSInteger numberOfRowsInTableView(NSTableView&) override { return 3; }
        std::string objectValueForTableColumn(NSTableView&, NSTableColumn const&, NSInteger row) override
        {
            return "code" + std::to_string(row);
        }
    } source;
    // The combo is chosen by value, the popup by index (1 is "en0;"), the radio cell by tag (2 is
    // "begins") and the table rows by index. No step ends the run: the double action does, with
    // code 0.
    zvtest::HeadlessApp headless("choose combo beta\nchoose popup 1\ncheck box on\nradio mode 2\n"
                                 "click-row table 1\ndouble-click table 2");
    NSWindow window(NSMakeSize(300, 300), "Choices");
    auto combo = std::make_shared<NSComboBox>(NSMakeRect(0, 0, 100, 24));
    combo->setIdentifier("combo");
    combo->addItemsWithObjectValues({"alpha", "beta"});
    auto popUp = std::make_shared<NSPopUpButton>(NSMakeRect(0, 30, 100, 24));
    popUp->setIdentifier("popup");
    popUp->addItemsWithTitles({"none", "en0;"});
    auto box = std::make_shared<NSButton>(NSMakeRect(0, 60, 100, 24));
    box->setIdentifier("box");
    box->setButtonType(NSButtonTypeSwitch);
    auto mode = std::make_shared<NSMatrix>(NSMakeRect(0, 90, 100, 40),
                                           std::vector<NSButtonCell>{{"anywhere", 1}, {"begins", 2}});
    mode->setIdentifier("mode");
    auto table = std::make_shared<NSTableView>(NSMakeRect(0, 140, 200, 100));
    table->setIdentifier("table");
    table->addTableColumn({"name", "Code"});
    table->setDataSource(&source);
    table->reloadData();
    NSInteger chosenRow = -1;
    table->setDoubleAction([&](NSControl&) {
        chosenRow = table->clickedRow();
        NSApp->stopModalWithCode(0);
    });
    for (auto const& view : std::vector<std::shared_ptr<NSView>>{combo, popUp, box, mode, table})
        window.contentView().addSubview(view);

    EXPECT_EQ(headless.app->runModalForWindow(window), 0);
    // The streamed message is built only when the check fails, that is when errors() has an entry,
    // so front() is never called on an empty list.
    EXPECT_TRUE(headless.user->errors().empty()) << headless.user->errors().front();
    EXPECT_EQ(combo->stringValue(), "beta");
    EXPECT_EQ(popUp->titleOfSelectedItem(), "en0;");
    EXPECT_EQ(box->state(), NSControlStateValueOn);
    EXPECT_EQ(mode->selectedCell()->tag, 2);
    EXPECT_EQ(chosenRow, 2);
    EXPECT_EQ(table->selectedRow(), 2);
}

TEST(HeadlessUser, AnswersAlertsWithTheirReturnValues)
{
    struct Case
    {
        char const* name;
        char const* script;
        bool legacy;
        NSModalResponse answer;
    };
    for (Case const& c : {
             // Legacy alerts from alertWithMessageText answer with NSAlertDefaultReturn or
             // NSAlertAlternateReturn; alerts built with addButtonWithTitle answer with first or
             // second button returns. "answer" names a button by its title. "wait NSAlert" works
             // because the alert window's identifier is NSAlert.
             Case{"legacy yes by return", "wait NSAlert\nkey return", true, NSAlertDefaultReturn},
             Case{"legacy no", "answer No", true, NSAlertAlternateReturn},
             Case{"first button", "answer OK", false, NSAlertFirstButtonReturn},
             Case{"cancel by escape", "key escape", false, NSAlertSecondButtonReturn},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless(c.script);
        std::unique_ptr<NSAlert> alert;
        if (c.legacy) {
            alert = NSAlert::alertWithMessageText("Delete?", "Yes", "No", "", "It cannot be undone.");
        } else {
            alert = std::make_unique<NSAlert>();
            alert->setMessageText("Error");
            alert->setInformativeText("first\nsecond");
            alert->addButtonWithTitle("OK");
            alert->addButtonWithTitle("Cancel");
        }
        EXPECT_EQ(alert->runModal(), c.answer);
        EXPECT_TRUE(headless.user->errors().empty());
        EXPECT_FALSE(alert->window()->isVisible());
        EXPECT_EQ(alert->window()->identifier(), "NSAlert");
    }
}

// An alert's texts wrap inside its width (never cut with "…"), and the
// window makes room for every line, also for text without spaces.
TEST(HeadlessUser, AlertTextsWrapAndTheWindowMakesRoomForEveryLine)
{
    std::string const sentence = "The system could not log you on. Please verify that the ID and Password fields "
                                 "are correct.";
    std::string const ideographs =
        "系统无法让您登录。请确认用户名和密码是否正确。系统无法让您登录。请确认用户名和密码是否正确。";
    struct Case
    {
        char const* name;
        std::string informative;
        int lines; // at least
    };
    for (Case const& c : {
             Case{"one short line", "Error: 4", 1},
             Case{"a long sentence", sentence, 2},
             Case{"a long sentence and a line", sentence + "\nError: 4", 3},
             Case{"ideographs without spaces", ideographs, 2},
             Case{"one word longer than the line", std::string(120, 'x'), 2},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless("answer OK");
        NSAlert alert;
        alert.setMessageText("Title");
        alert.setInformativeText(c.informative);
        alert.addButtonWithTitle("OK");
        alert.runModal();
        // zvFindView returns the view named "informative". The cast gives nullptr unless it is an
        // NSTextField, which the assertion then stops on.
        auto* text = dynamic_cast<NSTextField*>(alert.window()->zvFindView("informative"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->lineBreakMode(), NSLineBreakByWordWrapping);
        // Heights are checked in steps of 17: with lines = 3 the field must be at least 51 and
        // below 85 high. The last two checks keep its lower edge at 52 or more and its top at
        // least 37 below the content height.
        EXPECT_GE(text->frame().size.height, 17.0 * c.lines);
        EXPECT_LT(text->frame().size.height, 17.0 * (c.lines + 2));
        // The text sits between the title and the buttons.
        EXPECT_GE(text->frame().origin.y, 20.0 + 32.0);
        EXPECT_LE(text->frame().origin.y + text->frame().size.height,
                  alert.window()->contentSize().height - 20.0 - 17.0);
    }
}

TEST(HeadlessUser, AStepThatOpensAModalRunGoesOnWithTheNextStepInsideIt)
{
    // Pressing Go starts the alert's own modal run from inside the button action. The following
    // "answer" step must reach that inner alert, and only the final "key escape" ends the outer
    // run with 1.
    zvtest::HeadlessApp headless("press Go\nanswer OK\npress Go\nanswer Cancel\nkey escape");
    NSWindow window(NSMakeSize(200, 100), "Prompt");
    auto go = std::make_shared<NSButton>(NSMakeRect(10, 10, 80, 32));
    go->setTitle("Go");
    auto cancel = std::make_shared<NSButton>(NSMakeRect(100, 10, 80, 32));
    cancel->setKeyEquivalent(kZVKeyEscape);
    cancel->setAction([](NSControl&) { NSApp->stopModalWithCode(1); });
    std::vector<NSModalResponse> answers;
    go->setAction([&](NSControl&) {
        NSAlert alert;
        alert.addButtonWithTitle("OK");
        alert.addButtonWithTitle("Cancel");
        answers.push_back(alert.runModal());
    });
    window.contentView().addSubview(go);
    window.contentView().addSubview(cancel);
    EXPECT_EQ(headless.app->runModalForWindow(window), 1);
    EXPECT_TRUE(headless.user->errors().empty()) << headless.user->errors().front();
    EXPECT_EQ(answers, (std::vector<NSModalResponse>{NSAlertFirstButtonReturn, NSAlertSecondButtonReturn}));
}

TEST(Dump, WritesFramesTextsAndSensitivityButNeverASecureText)
{
    zvtest::TempDir folder;
    std::string const path = folder.file("dump.json");
    // The password contains a space, so it is quoted in the script. The dump step writes the file
    // while the window is still open, before escape ends the run.
    zvtest::HeadlessApp headless("fill id jdoe\nfill password \"s3cret pw\"\ndump " + path + "\nkey escape");
    LoginWindow login;
    headless.app->runModalForWindow(login.window);
    std::string const text = zvtest::readAll(path);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);

    rapidjson::Document dump;
    ASSERT_FALSE(dump.Parse(text.c_str()).HasParseError()) << text;
    // A file from the dump step holds an array of windows, here one. zvDumpWindowJSON, used
    // further down, gives a single window object.
    ASSERT_TRUE(dump.IsArray() && dump.Size() == 1u) << text;
    auto const& window = dump[0];
    EXPECT_STREQ(window["window"].GetString(), "Login");
    EXPECT_STREQ(window["title"].GetString(), "Log in");
    auto const& views = window["views"];
    ASSERT_EQ(views.Size(), 4u);
    EXPECT_STREQ(views[0]["text"].GetString(), "jdoe");
    // 110 is the y of the ID field's NSMakeRect, reported unchanged because the field sits
    // directly in the content view.
    EXPECT_EQ(views[0]["frame"][1].GetDouble(), 110);
    EXPECT_STREQ(views[1]["class"].GetString(), "NSSecureTextField");
    EXPECT_STREQ(views[1]["text"].GetString(), kZVMaskedText);
    EXPECT_TRUE(views[1]["secure"].GetBool());
    EXPECT_STREQ(views[2]["title"].GetString(), "OK");
    EXPECT_TRUE(views[2]["enabled"].GetBool());
    EXPECT_STREQ(views[2]["keyEquivalent"].GetString(), "return");
    EXPECT_STREQ(views[3]["keyEquivalent"].GetString(), "escape");

    // With the password emptied, the secure field's text is dumped as "" instead of kZVMaskedText.
    // The raw search also pins the key order and the one-decimal number form, such as 100.0.
    login.password->setStringValue("");
    EXPECT_NE(
        zvDumpWindowJSON(login.window)
            .find(
                R"("class":"NSSecureTextField","id":"password","tag":0,"frame":[100.0,70.0,180.0,24.0],"hidden":false,"enabled":true,"text":"")"),
        std::string::npos)
        << zvDumpWindowJSON(login.window);
}

TEST(Dump, FramesOfNestedViewsAreInTheWindowsContentArea)
{
    zvtest::HeadlessApp headless;
    NSWindow window(NSMakeSize(300, 200), "Boxed");
    auto box = std::make_shared<NSBox>(NSMakeRect(20, 30, 200, 100));
    auto button = std::make_shared<NSButton>(NSMakeRect(5, 6, 80, 32));
    box->addSubview(button);
    window.contentView().addSubview(box);
    rapidjson::Document dump;
    ASSERT_FALSE(dump.Parse(zvDumpWindowJSON(window).c_str()).HasParseError());
    auto const& frame = dump["views"][0]["views"][0]["frame"];
    // The button's frame is moved by the box's origin: 20+5 = 25 and 30+6 = 36, while its size 80
    // by 32 stays.
    EXPECT_EQ(frame[0].GetDouble(), 25);
    EXPECT_EQ(frame[1].GetDouble(), 36);
    EXPECT_EQ(frame[2].GetDouble(), 80);
    EXPECT_EQ(frame[3].GetDouble(), 32);
}

TEST(Dump, TabViewNamesItsPagesAndTheShownOneWhosePagesFillTheAreaBelowTheTabs)
{
    zvtest::HeadlessApp headless;
    NSWindow window(NSMakeSize(300, 200), "Paged");
    auto tabs = std::make_shared<NSTabView>(NSMakeRect(10, 20, 280, 170));
    window.contentView().addSubview(tabs);
    tabs->zvAddPage("General");
    NSView& second = tabs->zvAddPage("Login");
    // Index 2 does not exist with two pages, and -1 is out of range too; both calls leave page 1
    // selected, as "selected" shows.
    tabs->selectTabViewItemAtIndex(1);
    tabs->selectTabViewItemAtIndex(2); // no such page: the selection stays
    tabs->selectTabViewItemAtIndex(-1);
    // A page starts at the tab view's origin and fills its height less one tab row, with the full
    // width of 280.
    EXPECT_EQ(second.frame(), NSMakeRect(0, 0, 280, 170 - NSTabView::kZVTabRowHeight));
    rapidjson::Document dump;
    ASSERT_FALSE(dump.Parse(zvDumpWindowJSON(window).c_str()).HasParseError());
    auto const& shown = dump["views"][0];
    EXPECT_STREQ(shown["class"].GetString(), "NSTabView");
    ASSERT_EQ(shown["pages"].Size(), 2u);
    EXPECT_STREQ(shown["pages"][1].GetString(), "Login");
    EXPECT_EQ(shown["selected"].GetInt(), 1);
    EXPECT_EQ(shown["views"].Size(), 2u);
}

TEST(BackendChoice, ByEnvironment)
{
    struct Case
    {
        char const* value;
        bool made;
    };
    // Without a display the scripted user answers only when named.
    for (Case const& c : {Case{nullptr, false}, Case{"", false}, Case{"headless", true}, Case{"teletype", false}}) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        zvtest::ScopedEnv backend("ZV_APPKIT_BACKEND", c.value);
        zvtest::ScopedEnv script("ZV_APPKIT_SCRIPT", nullptr);
        zvtest::ScopedEnv x11("DISPLAY", nullptr);
        zvtest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        zvtest::CapturedStream const err(STDERR_FILENO);
        auto made = zvMakeAppKitBackend();
        EXPECT_EQ(made != nullptr, c.made);
        if (made) {
            EXPECT_STREQ(made->zvName(), "headless");
        }
        bool const named = c.value != nullptr && *c.value != '\0';
        // program_invocation_short_name is the glibc name of the running program, which the
        // message starts with.
        EXPECT_EQ(err.text().find(std::string(program_invocation_short_name) +
                                  ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set)") != std::string::npos,
                  !named);
    }
}

TEST(BackendChoice, ADesktopSessionChoosesGtkUnlessANameIsGiven)
{
    struct Case
    {
        char const* name;
        char const* display;
        char const* wayland;
        char const* expected;
    };
    for (Case const& c : {
             // An empty DISPLAY or WAYLAND_DISPLAY counts as no display, giving the empty name.
             Case{"no display", nullptr, nullptr, ""},
             Case{"empty display", "", "", ""},
             Case{"X11", ":0", nullptr, "gtk"},
             Case{"Wayland", nullptr, "wayland-0", "gtk"},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::ScopedEnv x11("DISPLAY", c.display);
        zvtest::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(zvDefaultAppKitBackendName(), c.expected);
    }
    // A name given wins over the session: tests run headless on a desktop.
    zvtest::ScopedEnv x11("DISPLAY", ":0");
    // The script variable is cleared, showing the headless backend is made even without a script
    // file.
    zvtest::ScopedEnv backend("ZV_APPKIT_BACKEND", "headless");
    zvtest::ScopedEnv script("ZV_APPKIT_SCRIPT", nullptr);
    auto made = zvMakeAppKitBackend();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->zvName(), "headless");
}

TEST(BackendChoice, TheHeadlessUserReadsItsScriptFile)
{
    zvtest::TempDir folder;
    zvtest::writeFile(folder.file("good"), "press OK\n");
    zvtest::writeFile(folder.file("bad"), "press\n");
    // One byte over 1 << 20 (1048577 bytes, all comment characters). It is refused even though
    // such text would parse, as are a script that does not parse and a missing file.
    zvtest::writeFile(folder.file("huge"), std::string((1 << 20) + 1, '#'));
    struct Case
    {
        std::string file;
        bool made;
    };
    for (Case const& c : {Case{"good", true}, Case{"bad", false}, Case{"huge", false}, Case{"missing", false}}) {
        SCOPED_TRACE(c.file);
        zvtest::ScopedEnv script("ZV_APPKIT_SCRIPT", folder.file(c.file).c_str());
        EXPECT_EQ(ZVHeadlessBackend::fromEnvironment() != nullptr, c.made);
    }
}

} // namespace
