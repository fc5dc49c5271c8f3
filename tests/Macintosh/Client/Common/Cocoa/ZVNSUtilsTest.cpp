/*
 * Tests the integer-only formatter and the alert and control helpers against the headless back
 * end, which stands in for the screen and the user. Each test builds a HeadlessApp first, so NSApp
 * exists before any window or alert. The alert tests give it a script: wait for a window
 * identified as NSAlert, optionally dump the window tree to JSON, then press a button. The dump is
 * then searched for views by id or text. Tests that need no user pass an empty script and read
 * back counters such as beeps or shown windows.
 */
#include "ZVNSUtils.h"
#include "ZVOnlyIntegerValueFormatter.h"

#include <gtest/gtest.h>

#include "HeadlessApp.h"
#include "TempDir.h"

namespace {

using zvtest::HeadlessApp;

// An empty string, a signed number and one leading space are accepted. Letters, a decimal point, a
// lone sign, an inner space and hex are refused, and each refusal beeps exactly once.
TEST(ZVOnlyIntegerValueFormatterTest, TakesOnlyWholeIntegersAndBeepsOtherwise)
{
    struct Case
    {
        char const* text;
        bool accepted;
    };
    Case const cases[] = {
        {"", true},     {"12", true}, {"-3", true}, {"+7", true},   {" 42", true},  {"1a", false},
        {"1.5", false}, {"a", false}, {"-", false}, {"1 2", false}, {"0x1", false},
    };
    // The empty script means no user steps; the app is needed only so the back end can count
    // beeps.
    HeadlessApp headless("");
    ZVOnlyIntegerValueFormatter const formatter;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Beeps are compared against the count before each case, so refusals from earlier cases do
        // not add up.
        int const beepsBefore = headless.backend().beepCount();
        // The two out parameters are passed null.
        EXPECT_EQ(formatter.isPartialStringValid(c.text, nullptr, nullptr), c.accepted);
        EXPECT_EQ(headless.backend().beepCount() - beepsBefore, c.accepted ? 0 : 1);
    }
}

// After "12" is accepted, typing "12a" must be refused and the field must keep "12".
TEST(ZVOnlyIntegerValueFormatterTest, ARefusedTypingLeavesTheFieldAsItWas)
{
    HeadlessApp headless("");
    NSWindow window(NSMakeSize(200, 100), "port");
    auto field = std::make_shared<NSTextField>(NSMakeRect(10, 10, 100, 24));
    field->setFormatter(std::make_shared<ZVOnlyIntegerValueFormatter>());
    window.contentView().addSubview(field);
    window.makeKeyAndOrderFront();
    EXPECT_TRUE(field->zvUserEdit("12"));
    EXPECT_FALSE(field->zvUserEdit("12a"));
    EXPECT_EQ(field->stringValue(), "12");
}

// Each alert shape, answered by the scripted user.
TEST(ZVNSUtilsTest, AlertsAnswerWithThePressedButton)
{
    struct Case
    {
        char const* what;
        char const* answer;
        // Returns the pressed button as an int, so that both the CFString alert and the confirm
        // alert fit one table.
        std::function<int()> show;
        int expected;
    };
    // The plain alert returns NSAlertDefaultReturn for OK, and the confirm alert returns 1 for Yes
    // and 0 for No.
    Case const cases[] = {
        {"message and text", "OK", [] { return static_cast<int>(zvNSAlert(CFSTR("Disk"), CFSTR("full"))); },
         NSAlertDefaultReturn},
        {"confirm yes", "Yes", [] { return zvNSAlertConfirm("Arbitrary Code", "Proceed?"); }, 1},
        {"confirm no", "No", [] { return zvNSAlertConfirm("Arbitrary Code", "Proceed?"); }, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh app and script, so an answer left unused by one case cannot reach
        // the next.
        HeadlessApp headless(std::string("wait NSAlert\nanswer ") + c.answer + "\n");
        EXPECT_EQ(c.show(), c.expected);
        // No errors and a finished script together show that the alert appeared and took the
        // scripted answer.
        EXPECT_TRUE(headless.backend().errors().empty());
        EXPECT_TRUE(headless.backend().scriptFinished());
    }
}

// What happened in bold over what to do, with the icon of its kind; a code
// is the log's, never the user's.
TEST(ZVNSUtilsTest, AlertsShowTheirTextsInTheGivenShapeAndNeverACode)
{
    struct Case
    {
        char const* what;
        std::function<void()> show;
        char const* message;
        char const* informative;
        char const* icon;
    };
    // In the "text and code" case, the newline splits the text into message and informative. The
    // Mac Roman case has no second line, so its informative text is empty. In every case the
    // numeric code stays out of the window.
    Case const cases[] = {
        {"two strings", [] { zvNSAlert(CFSTR("first"), CFSTR("second")); }, "first", "second", "dialog-error"},
        {"text and code", [] { zvNSAlert(CFSTR("Queue failed.\nTry another queue."), 7); }, "Queue failed.",
         "Try another queue.", "dialog-error"},
        {"Mac Roman text and code", [] { zvNSAlert(std::string("caf\x8e"), -2, kCFStringEncodingMacRoman); },
         "caf\xc3\xa9", "", "dialog-error"},
        {"title, text and code", [] { zvNSAlert(std::string("Login"), std::string("Refused"), 52); }, "Login",
         "Refused", "dialog-error"},
        {"C texts", [] { zvNSAlert("Title", "Body"); }, "Title", "Body", "dialog-error"},
        {"failure", [] { zvNSFailure("Nothing was saved.", "Try again."); }, "Nothing was saved.", "Try again.",
         "dialog-error"},
        {"note", [] { zvNSNote("Printer added", "The queue exists."); }, "Printer added", "The queue exists.",
         "dialog-information"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::TempDir dir;
        // The dump is taken while the alert is still up; the final answer then lets show() return.
        HeadlessApp headless("wait NSAlert\ndump \"" + dir.file("alert.json") + "\"\nanswer OK\n");
        c.show();
        EXPECT_TRUE(headless.backend().errors().empty());
        auto const dump = zvtest::readDump(dir.file("alert.json"));
        ASSERT_TRUE(dump.IsArray());
        // Yields "(none)" when the view or member is missing, so a failed lookup prints a readable
        // value instead of crashing.
        auto const textOf = [&dump](char const* id, char const* member) {
            rapidjson::Value const* view = zvtest::findInDump(dump, "id", id);
            return view != nullptr && view->HasMember(member) ? std::string((*view)[member].GetString())
                                                              : std::string("(none)");
        };
        EXPECT_EQ(textOf("message", "text"), c.message);
        EXPECT_EQ(textOf("informative", "text"), c.informative);
        EXPECT_EQ(textOf("icon", "icon"), c.icon);
        // No view may carry the generic title "Error".
        EXPECT_EQ(zvtest::findInDump(dump, "text", "Error"), nullptr);
        // Every case is checked against all three codes; cases without a code pass trivially.
        for (char const* code : {"7", "-2", "52"})
            EXPECT_EQ(textOf("informative", "text").find(code), std::string::npos);
    }
}

// A question carries the question icon, never the error one, however it is
// asked; the kind its caller chooses decides the icon and the buttons.
TEST(ZVNSUtilsTest, EachKindOfAlertHasItsIconAndButtons)
{
    struct Case
    {
        char const* what;
        std::function<bool()> show;
        char const* answer;
        char const* icon;
        std::vector<std::string> buttons;
        bool expected;
    };
    // Both ways of asking a question give the question icon with Yes and No. Failure and notice
    // give one OK button and return true.
    Case const cases[] = {
        {"billing-code question",
         [] { return zvNSAlertConfirm("Unknown billing code", "Use it anyway?") == 1; },
         "Yes",
         "dialog-question",
         {"Yes", "No"},
         true},
        {"question by kind",
         [] { return zvNSShowAlert(ZVAlertKind::kQuestion, "Replace?", "It exists."); },
         "No",
         "dialog-question",
         {"Yes", "No"},
         false},
        {"failure by kind",
         [] { return zvNSShowAlert(ZVAlertKind::kFailure, "Not saved", "Disk full."); },
         "OK",
         "dialog-error",
         {"OK"},
         true},
        {"notice by kind",
         [] { return zvNSShowAlert(ZVAlertKind::kNotice, "Saved", "Restart to apply."); },
         "OK",
         "dialog-information",
         {"OK"},
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::TempDir dir;
        HeadlessApp headless("wait NSAlert\ndump \"" + dir.file("alert.json") + "\"\nanswer " + c.answer + "\n");
        // The confirm case turns its 1-or-0 result into a bool with == 1.
        EXPECT_EQ(c.show(), c.expected);
        EXPECT_TRUE(headless.backend().errors().empty());
        auto const dump = zvtest::readDump(dir.file("alert.json"));
        rapidjson::Value const* icon = zvtest::findInDump(dump, "id", "icon");
        // Asserted rather than expected, because the next line dereferences it.
        ASSERT_NE(icon, nullptr);
        EXPECT_STREQ((*icon)["icon"].GetString(), c.icon);
        // Each expected title must appear somewhere in the dump; an extra button would not fail
        // this check.
        for (std::string const& title : c.buttons)
            EXPECT_NE(zvtest::findInDump(dump, "title", title.c_str()), nullptr) << title;
    }
}

TEST(ZVNSUtilsTest, AlertsWithMissingOrBadTextsShowNothing)
{
    struct Case
    {
        char const* what;
        std::function<int()> show;
    };
    // The void helpers return 0 so that one check covers them and the confirm cases. The confirm
    // cases must return 0 without showing anything.
    Case const cases[] = {
        {"null text",
         [] {
             zvNSAlert("Title", nullptr);
             return 0;
         }},
        {"null title",
         [] {
             zvNSAlert(nullptr, "Body");
             return 0;
         }},
        {"title not UTF-8",
         [] {
             zvNSAlert("bad \xff", "Body");
             return 0;
         }},
        {"title, text, code with a title not UTF-8",
         [] {
             zvNSAlert(std::string("\xc3"), std::string("x"), 1);
             return 0;
         }},
        {"text not in its encoding",
         [] {
             zvNSAlert(std::string("\xff"), 1, kCFStringEncodingUTF8);
             return 0;
         }},
        {"confirm without text", [] { return zvNSAlertConfirm("Title", nullptr); }},
        {"confirm with a bad title", [] { return zvNSAlertConfirm("\xff", "Body"); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessApp headless("");
        EXPECT_EQ(c.show(), 0);
        // This holds only if the back end records every window shown, not just alerts.
        EXPECT_TRUE(headless.backend().shownWindows().empty());
    }
}

// A key window holding one text field. The field is kept as a shared_ptr so the test can still
// reach it after it has been added as a subview.
struct FieldWindow
{
    NSWindow window{NSMakeSize(200, 100), "fields"};
    std::shared_ptr<NSTextField> field = std::make_shared<NSTextField>(NSMakeRect(10, 10, 100, 24));
    FieldWindow()
    {
        window.contentView().addSubview(field);
        window.makeKeyAndOrderFront();
    }
};

TEST(ZVNSUtilsTest, EnablingATextFieldSetsEditingAndColour)
{
    struct Case
    {
        bool enabled;
        char const* colour;
    };
    Case const cases[] = {{true, "controlTextColor"}, {false, "disabledControlTextColor"}};
    HeadlessApp headless("");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.enabled);
        FieldWindow w;
        // The field is first set to the opposite state, so the call under test really changes it.
        zvEnableTextField(w.field.get(), !c.enabled);
        zvEnableTextField(w.field.get(), c.enabled);
        EXPECT_EQ(w.field->isEditable(), c.enabled);
        EXPECT_EQ(w.field->isSelectable(), c.enabled);
        EXPECT_EQ(w.field->textColor()->zvName(), c.colour);
        // zvEnableTextLable must give the same colour as the field call for the same state.
        zvEnableTextLable(w.field.get(), c.enabled);
        EXPECT_EQ(w.field->textColor()->zvName(), c.colour);
    }
}

TEST(ZVNSUtilsTest, DisablingAFieldBeingEditedEndsTheEditing)
{
    HeadlessApp headless("");
    FieldWindow w;
    w.field->selectText();
    ASSERT_TRUE(w.field->zvIsBeingEdited());
    zvEnableTextField(w.field.get(), false);
    EXPECT_FALSE(w.field->zvIsBeingEdited());
    // Ending the edit leaves the window itself as first responder.
    EXPECT_EQ(w.window.firstResponder(), &w.window);
}

TEST(ZVNSUtilsTest, SettingFieldTextConvertsFromTheEncoding)
{
    struct Case
    {
        char const* what;
        char const* text;
        unsigned encoding;
        char const* expected;
    };
    // Each case starts from "kept". Null text and bytes that are not valid in the given encoding
    // must leave the field unchanged; valid bytes are converted to the expected UTF-8.
    Case const cases[] = {
        {"UTF-8", "Grüße", kCFStringEncodingUTF8, "Grüße"},
        {"Mac Roman", "\x8a\x9f", kCFStringEncodingMacRoman, "äü"},
        {"not UTF-8", "\xff\xfe", kCFStringEncodingUTF8, "kept"},
        {"null text", nullptr, kCFStringEncodingUTF8, "kept"},
    };
    HeadlessApp headless("");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FieldWindow w;
        w.field->setStringValue("kept");
        zvSetTextFieldText(w.field.get(), c.text, c.encoding);
        EXPECT_EQ(w.field->stringValue(), c.expected);
    }
    // Passes if a null field is ignored without crashing.
    zvSetTextFieldText(nullptr, std::string("no field"), kCFStringEncodingUTF8);
}

TEST(ZVNSUtilsTest, ImageSizeIsTheLargestOfItsRepresentations)
{
    struct Case
    {
        char const* what;
        std::vector<NSImageRep> reps;
        float startHeight, startWidth;
        bool result;
        float height, width;
    };
    // Each rep is width then height, so {32, 64} and {100, 128} give height 128 and width 100. A
    // start of 50 by 60 stays, because the reps are smaller. With no reps the result is false and
    // the inputs are left untouched.
    Case const cases[] = {
        {"64 and 128 high", {{32, 64}, {100, 128}}, 0, 0, true, 128, 100},
        {"never below the start", {{10, 20}}, 50, 60, true, 50, 60},
        {"no representation", {}, 5, 6, false, 5, 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        NSImage const image("logo.png", c.reps);
        float height = c.startHeight;
        float width = c.startWidth;
        EXPECT_EQ(zvGetImageSize(&image, height, width), c.result);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(width, c.width);
    }
    float height = 1;
    float width = 2;
    // A null image fails.
    EXPECT_FALSE(zvGetImageSize(nullptr, height, width));
}

} // namespace
