/*
 * Tests the popup dialog built from a prompt model. Modal prompts run through
 * zvExecSelectorForModalDlg under a scripted headless app that fills fields, presses buttons and
 * dumps the window tree to JSON files in a temporary folder; the helpers read those dumps back.
 * Non-modal cost previews go through zvExecSelectorForNonModalDlg and
 * zvExecSelectorForDialogUpdate, are inspected as live views, and post their answers to a
 * recording job queue. The asserted modal results are 0 on accept, 1 on cancel and -1 when the
 * model refuses or is null; FakePromptModel records what was accepted and searched.
 */
#include "ZVPopupDlg.h"
#include "ZVAppKitDump.h"
#include "ZVDialogLaunchers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "FakePromptModel.h"
#include "HeadlessApp.h"
#include "PromptFixtures.h"
#include "TempDir.h"
#include "ZVVersion.h"

namespace {

using zvtest::FakePromptModel;
using zvtest::findInDump;
using zvtest::HeadlessApp;
using zvtest::readDump;

// Yields the view's frame array as doubles, or an empty vector for a null view or one without a
// frame, so a missing view never matches an expected frame.
std::vector<double> frameOf(rapidjson::Value const* view)
{
    std::vector<double> frame;
    if (view != nullptr && view->HasMember("frame")) {
        for (auto const& number : (*view)["frame"].GetArray()) {
            frame.push_back(number.GetDouble());
        }
    }
    return frame;
}

// Reads the dump afresh on each call; a view absent from the dump counts as disabled.
bool enabledIn(std::string const& path, char const* id)
{
    auto const dump = readDump(path);
    auto const* view = findInDump(dump, "id", id);
    return view != nullptr && (*view)["enabled"].GetBool();
}

std::string textIn(std::string const& path, char const* id)
{
    auto const dump = readDump(path);
    auto const* view = findInDump(dump, "id", id);
    return view != nullptr && view->HasMember("text") ? (*view)["text"].GetString() : "<none>";
}

class ZVPopupDlgTest : public ::testing::Test
{
protected:
    // Quotes the path in the script so a temporary path with spaces stays one argument; dumpFile
    // returns the same path for reading back.
    std::string dumpStep(char const* name) { return "dump \"" + dir.file(name) + "\"\n"; }
    std::string dumpFile(char const* name) { return dir.file(name); }

    // Per-test scratch folder that receives the dump files.
    zvtest::TempDir dir;
    FakePromptModel model;
};

TEST_F(ZVPopupDlgTest, LayoutFollowsTheDialogWithFramesFlippedToTheBottomLeft)
{
    struct Case
    {
        char const* key;
        char const* value;
        std::vector<double> frame;
    };
    // Content height 230: the dialog's 200 over the 30 point placard.
    Case const cases[] = {
        {"title", "Identification", {10, 100, 280, 120}},
        {"id", "ok_btn", {190, 49, 90, 32}},
        {"id", "cancel_btn", {90, 49, 90, 32}},
        {"text", "User ID", {20, 170, 100, 20}},
        {"text", "Password", {20, 130, 100, 20}},
        {"id", "feature_logon.primaryID", {130, 168, 150, 24}},
        {"id", "feature_logon.secondaryID", {130, 128, 150, 24}},
        {"id", "placard", {0, 0, 300, 30}},
    };
    // Frames are x, y, width, height measured from the bottom left: the placard at y 0 is lowest,
    // and the User ID row at 170 sits above Password at 130.
    model.data = zvtest::loginDialog();
    HeadlessApp headless("wait ZVPopupDlg\n" + dumpStep("layout.json") + "key escape\n");
    // The script dumps and then presses Escape, so the run ends cancelled with 1.
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), 1);
    EXPECT_TRUE(headless.backend().errors().empty());

    auto const dump = readDump(dumpFile("layout.json"));
    ASSERT_TRUE(dump.IsArray());
    ASSERT_EQ(dump.Size(), 1u);
    // The dump holds the one window, whose entry carries a size but no frame.
    EXPECT_EQ(frameOf(&dump[0]).size(), 0u);
    EXPECT_EQ(dump[0]["size"][0].GetDouble(), 300);
    EXPECT_EQ(dump[0]["size"][1].GetDouble(), 230);
    EXPECT_STREQ(dump[0]["title"].GetString(), "Log on");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(frameOf(findInDump(dump, c.key, c.value)), c.frame);
    }
    EXPECT_EQ(textIn(dumpFile("layout.json"), "documentName"), "Quarterly report.pdf");
    EXPECT_EQ(textIn(dumpFile("layout.json"), "version"), kZVVersion);
    auto const* secure = findInDump(dump, "id", "feature_logon.secondaryID");
    // The password field must be a secure text field.
    EXPECT_STREQ((*secure)["class"].GetString(), "NSSecureTextField");
    // Return is bound to OK and Escape to Cancel.
    EXPECT_STREQ((*findInDump(dump, "id", "ok_btn"))["keyEquivalent"].GetString(), "return");
    EXPECT_STREQ((*findInDump(dump, "id", "cancel_btn"))["keyEquivalent"].GetString(), "escape");
}

TEST_F(ZVPopupDlgTest, OkIsEnabledOnlyWhileEveryRequiredFieldHasText)
{
    struct Case
    {
        char const* step;
        bool enabled;
    };
    // Steps accumulate in one dialog: each fill applies on top of the earlier ones before its
    // dump, so emptying the user ID disables OK again until bob is typed.
    Case const cases[] = {
        {"", false},
        {"fill feature_logon.primaryID alice\n", false},
        {"fill feature_logon.secondaryID s3cr3t\n", true},
        {"fill feature_logon.primaryID \"\"\n", false},
        {"fill feature_logon.primaryID bob\n", true},
    };
    std::string script = "wait ZVPopupDlg\n";
    std::vector<std::string> dumps;
    for (Case const& c : cases) {
        // Dumps are named by position, step0.json to step4.json, so dumps[i] belongs to cases[i].
        dumps.push_back(dumpFile(("step" + std::to_string(dumps.size()) + ".json").c_str()));
        script += std::string(c.step) + "dump \"" + dumps.back() + "\"\n";
    }
    script += "press ok_btn\n";
    model.data = zvtest::loginDialog();
    HeadlessApp headless(script);
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        SCOPED_TRACE(cases[i].step);
        EXPECT_EQ(enabledIn(dumps[i], "ok_btn"), cases[i].enabled);
        // No dump may hold the password in plain text; from step 2 on the secure field dumps as
        // kZVMaskedText.
        EXPECT_EQ(zvtest::readFile(dumps[i]).find("s3cr3t"), std::string::npos);
    }
    EXPECT_EQ(textIn(dumps[2], "feature_logon.secondaryID"), kZVMaskedText);
    ASSERT_EQ(model.accepted.size(), 1u);
    EXPECT_EQ(model.accepted[0].featureName, "feature_logon");
    // The accepted values are the last typed, bob and not alice.
    EXPECT_EQ(model.accepted[0].values.at("feature_logon.primaryID"), "bob");
    EXPECT_EQ(model.accepted[0].values.at("feature_logon.secondaryID"), "s3cr3t");
}

TEST_F(ZVPopupDlgTest, ReturnAcceptsAndEscapeCancels)
{
    struct Case
    {
        char const* steps;
        int result;
        std::size_t accepted;
    };
    Case const cases[] = {
        {"fill feature_logon.primaryID a\nfill feature_logon.secondaryID b\nkey return\n", 0, 1},
        {"fill feature_logon.primaryID a\nkey escape\n", 1, 0},
    };
    // Each case gets its own model and headless app; Return with both fields accepts once with 0,
    // Escape after one field returns 1 with nothing accepted.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.steps);
        FakePromptModel prompt;
        prompt.data = zvtest::loginDialog();
        HeadlessApp headless(std::string("wait ZVPopupDlg\n") + c.steps);
        EXPECT_EQ(zvExecSelectorForModalDlg(&prompt), c.result);
        EXPECT_TRUE(headless.backend().errors().empty());
        EXPECT_EQ(prompt.accepted.size(), c.accepted);
    }
}

TEST_F(ZVPopupDlgTest, AWrongPasswordEmptiesItsFieldAndTheLastAttemptFails)
{
    int attempts = 0;
    model.data = zvtest::loginDialog();
    // The first attempt marks the data invalid, so the dialog stays open after its alert; the
    // second marks it not accepted with a second message, so its alert ends the run, which returns
    // -1.
    model.onAccept = [&attempts](ZVFeatureAcceptData& data) {
        data.message = "The system could not log you on.";
        if (++attempts < 2) {
            data.valid = false;
        } else {
            data.accepted = false;
            data.secondMessage = "Last attempt. Cancelling job.";
        }
        return -1;
    };
    // The refused dump is taken while the second alert is open, so it captures that alert's
    // message and informative text.
    HeadlessApp headless("wait ZVPopupDlg\n"
                         "fill feature_logon.primaryID alice\nfill feature_logon.secondaryID wrong1\npress ok_btn\n"
                         "wait NSAlert\nanswer OK\n" +
                         dumpStep("retry.json") +
                         "fill feature_logon.secondaryID wrong2\npress ok_btn\n"
                         "wait NSAlert\n" +
                         dumpStep("refused.json") + "answer OK\n");
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), -1);
    // What happened and what follows, in words; the code is the trace's.
    EXPECT_EQ(textIn(dumpFile("refused.json"), "message"), "The system could not log you on.");
    EXPECT_EQ(textIn(dumpFile("refused.json"), "informative"), "Last attempt. Cancelling job.");
    EXPECT_TRUE(headless.backend().errors().empty());
    EXPECT_EQ(attempts, 2);
    // After the first alert only the password field is emptied; the user ID stays.
    EXPECT_EQ(textIn(dumpFile("retry.json"), "feature_logon.secondaryID"), "");
    EXPECT_EQ(textIn(dumpFile("retry.json"), "feature_logon.primaryID"), "alice");
    auto const& shown = headless.backend().shownWindows();
    // One alert per rejected attempt.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "NSAlert"), 2);
}

TEST_F(ZVPopupDlgTest, TheResetButtonBringsBackTheDocumentName)
{
    model.data = zvtest::renameDialog();
    // Pressing other_btn leaves the typed name as it is; reset_btn restores report.pdf, which is
    // then the value accepted.
    HeadlessApp headless("wait ZVPopupDlg\nfill feature_renameprint.document_name draft\npress other_btn\n" +
                         dumpStep("other.json") + "press reset_btn\n" + dumpStep("reset.json") + "press ok_btn\n");
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    EXPECT_EQ(textIn(dumpFile("other.json"), "feature_renameprint.document_name"), "draft");
    EXPECT_EQ(textIn(dumpFile("reset.json"), "feature_renameprint.document_name"), "report.pdf");
    ASSERT_EQ(model.accepted.size(), 1u);
    EXPECT_EQ(model.accepted[0].values.at("feature_renameprint.document_name"), "report.pdf");
}

TEST_F(ZVPopupDlgTest, ASearchDoubleClickFillsTheCodeAndReEnablesOk)
{
    model.data = zvtest::billingDialog();
    // The first search returns two codes under enum list 5; the More request adds a third and
    // reports no further pages, so More disables afterwards.
    model.searchAnswers = {{.codes = {{"A1", "first"}, {"A2", "second"}}, .enumId = 5}};
    model.moreAnswers = {{.codes = {{"A3", "third"}}, .more = false}};
    // The press on #-1 opens the search window; double-clicking row 2 of the codes table,
    // zero-based, picks A3 and returns to the popup.
    HeadlessApp headless("wait ZVPopupDlg\n" + dumpStep("before.json") +
                         "press #-1\nwait ZVBCSearchDlg\nfill criteria A\npress search\n" + dumpStep("found.json") +
                         "press more\n" + dumpStep("more.json") + "double-click codes 2\nwait ZVPopupDlg\n" +
                         dumpStep("chosen.json") + "press ok_btn\n");
    EXPECT_EQ(zvExecSelectorForModalDlg(&model), 0);
    EXPECT_TRUE(headless.backend().errors().empty());

    EXPECT_FALSE(enabledIn(dumpFile("before.json"), "ok_btn"));
    EXPECT_TRUE(enabledIn(dumpFile("found.json"), "more"));
    // The search window's OK stays disabled until a code is chosen.
    EXPECT_FALSE(enabledIn(dumpFile("found.json"), "ok"));
    EXPECT_EQ(readDump(dumpFile("more.json")).IsArray(), true);
    EXPECT_FALSE(enabledIn(dumpFile("more.json"), "more"));
    auto const more = readDump(dumpFile("more.json"));
    // After More the table holds all three codes, A1 to A3.
    EXPECT_EQ((*findInDump(more, "id", "codes"))["rows"].Size(), 3u);
    EXPECT_EQ(textIn(dumpFile("chosen.json"), "feature_client_billing.ct1"), "A3");
    EXPECT_TRUE(enabledIn(dumpFile("chosen.json"), "ok_btn"));
    ASSERT_EQ(model.searches.size(), 1u);
    EXPECT_EQ(model.searches[0].text, "A");
    EXPECT_TRUE(model.searches[0].anywhere);
    // Only one search ran, and the More page added no entry to searches.
    EXPECT_FALSE(model.searches[0].byCode); // the window starts on descriptions
    ASSERT_EQ(model.accepted.size(), 1u);
    EXPECT_EQ(model.accepted[0].values.at("feature_client_billing.ct1"), "A3");
    EXPECT_EQ(model.accepted[0].values.at("feature_client_billing.ct2"), "1");
    // The other field's value and combo items come through as the fixture gives them, untouched by
    // the search.
    EXPECT_EQ(model.accepted[0].comboItems.at("feature_client_billing.ct1"), (std::vector<std::string>{"R1", "R2"}));
    EXPECT_TRUE(model.deletedEnums.empty());
}

// Records each posted job command in order; tests install it with zvSetJobCommandQueue and reset
// the queue to null before it goes out of scope.
struct RecordingQueue : ZVJobCommandQueueIf
{
    std::vector<ZVJobCommand> commands;
    void zvAddJobCommand(ZVJobCommand const& command) override { commands.push_back(command); }
};

TEST_F(ZVPopupDlgTest, ACostPreviewShowsUpdatesAndPostsItsAnswerForTheJob)
{
    struct Case
    {
        char const* button;
        int command;
    };
    Case const cases[] = {{"ok_btn", kZVJobCommandAccept}, {"cancel_btn", kZVJobCommandCancel}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.button);
        RecordingQueue queue;
        zvSetJobCommandQueue(&queue);
        FakePromptModel preview;
        // The job key ties the non-modal dialog to its registry entry and to the command it posts.
        preview.jobKey = 42;
        preview.data = zvtest::costPreviewDialog();
        HeadlessApp headless("");
        ASSERT_EQ(zvExecSelectorForNonModalDlg(&preview), 0);
        NSWindow* const window = headless.app().zvFindWindow("ZVPopupDlg");
        ASSERT_NE(window, nullptr);

        // Only label 0 is marked changed, so label 1's new text is ignored and the balance stays
        // empty; the update clears the changed flag it applied.
        preview.data.labels[0].text = "12.50";
        preview.data.labels[0].changed = true;
        preview.data.labels[1].text = "not shown";
        EXPECT_EQ(zvExecSelectorForDialogUpdate(&preview), 0);
        auto* cost = dynamic_cast<NSTextField*>(window->zvFindView("feature_costpreview.jobcost"));
        auto* balance = dynamic_cast<NSTextField*>(window->zvFindView("feature_costpreview.balance"));
        ASSERT_NE(cost, nullptr);
        ASSERT_NE(balance, nullptr);
        EXPECT_EQ(cost->stringValue(), "12.50");
        EXPECT_EQ(balance->stringValue(), "");
        EXPECT_FALSE(preview.data.labels[0].changed);

        dynamic_cast<NSButton*>(window->zvFindView(c.button))->performClick();
        // The click removes the dialog from the registry at once, but its command reaches the
        // queue only after a loop turn.
        EXPECT_EQ(zvFindNonModalDlg(42), nullptr);
        headless.app().zvTurnLoopOnce();
        ASSERT_EQ(queue.commands.size(), 1u);
        EXPECT_EQ(queue.commands[0].jobKey, 42u);
        EXPECT_EQ(queue.commands[0].command, c.command);
        EXPECT_EQ(queue.commands[0].featureName, "feature_costpreview");
        // Resetting the queue and closing remaining dialogs keeps the next case from seeing this
        // case's dialog or commands.
        zvSetJobCommandQueue(nullptr);
        zvCloseNonModalDlgs();
    }
}

TEST_F(ZVPopupDlgTest, ClosingAPromptFromItsTitleBarCancelsIt)
{
    FakePromptModel prompt;
    prompt.data = zvtest::loginDialog();
    // Without the cancel the run never ended and the idle limit ended the session.
    HeadlessApp headless("wait ZVPopupDlg\nclose ZVPopupDlg\n", std::chrono::seconds(2));
    // A title-bar close returns 1, as Cancel does, and accepts nothing.
    EXPECT_EQ(zvExecSelectorForModalDlg(&prompt), 1);
    EXPECT_TRUE(headless.backend().errors().empty());
    EXPECT_TRUE(prompt.accepted.empty());
}

TEST_F(ZVPopupDlgTest, ClosingACostPreviewFromItsTitleBarCancelsTheHeldJobOnce)
{
    for (bool const cancelButton : {true, false}) {
        SCOPED_TRACE(cancelButton ? "with a Cancel button" : "without a Cancel button");
        RecordingQueue queue;
        zvSetJobCommandQueue(&queue);
        FakePromptModel preview;
        preview.jobKey = 42;
        preview.data = zvtest::costPreviewDialog();
        if (!cancelButton) {
            // Drops every Cancel button, so the close must post the cancel by itself.
            std::erase_if(preview.data.buttons, [](ZVButtonT const& button) { return button.kind == kZVButtonCancel; });
        }
        HeadlessApp headless("");
        ASSERT_EQ(zvExecSelectorForNonModalDlg(&preview), 0);
        NSWindow* const window = headless.app().zvFindWindow("ZVPopupDlg");
        ASSERT_NE(window, nullptr);
        // Whether or not a Cancel button exists, closing posts exactly one cancel for job 42.
        window->performClose();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(zvFindNonModalDlg(42), nullptr);
        headless.app().zvTurnLoopOnce();
        ASSERT_EQ(queue.commands.size(), 1u);
        EXPECT_EQ(queue.commands[0].jobKey, 42u);
        EXPECT_EQ(queue.commands[0].command, kZVJobCommandCancel);
        zvSetJobCommandQueue(nullptr);
        zvCloseNonModalDlgs();
    }
}

// Print answers for a cost the user has seen: it waits for the cost, not
// for the balance, and the values read as text, not as disabled controls.
TEST_F(ZVPopupDlgTest, ACostPreviewOffersPrintOnlyOnceItShowsTheCost)
{
    struct Step
    {
        char const* name;
        char const* cost;
        char const* balance;
        bool printEnabled;
    };
    FakePromptModel preview;
    preview.jobKey = 43;
    preview.data = zvtest::costPreviewDialog();
    // The server marks its static texts as not editable.
    for (ZVLableT& label : preview.data.labels)
        label.enabled = false;
    HeadlessApp headless("");
    ASSERT_EQ(zvExecSelectorForNonModalDlg(&preview), 0);
    NSWindow* const window = headless.app().zvFindWindow("ZVPopupDlg");
    ASSERT_NE(window, nullptr);
    auto* print = dynamic_cast<NSButton*>(window->zvFindView("ok_btn"));
    ASSERT_NE(print, nullptr);
    // Steps accumulate: a balance alone leaves Print disabled, and the cost enables it while the
    // balance keeps its earlier value.
    for (Step const& step : {
             Step{"shown empty", nullptr, nullptr, false},
             Step{"the balance alone", nullptr, "87.50", false},
             Step{"the cost", "12.50", nullptr, true},
         }) {
        SCOPED_TRACE(step.name);
        // A null text leaves that label as the earlier step set it.
        for (auto [index, text] : {std::pair{0, step.cost}, std::pair{1, step.balance}}) {
            if (text != nullptr) {
                preview.data.labels[static_cast<std::size_t>(index)].text = text;
                preview.data.labels[static_cast<std::size_t>(index)].changed = true;
            }
        }
        ASSERT_EQ(zvExecSelectorForDialogUpdate(&preview), 0);
        EXPECT_EQ(print->isEnabled(), step.printEnabled);
        for (char const* value : {"feature_costpreview.jobcost", "feature_costpreview.balance"}) {
            auto* label = dynamic_cast<NSTextField*>(window->zvFindView(value));
            ASSERT_NE(label, nullptr);
            // Labels the server marks not enabled must still draw in controlText colour, not a
            // disabled colour.
            EXPECT_EQ(label->textColor(), NSColor::controlTextColor()) << value;
        }
    }
    zvCloseNonModalDlgs();
}

TEST_F(ZVPopupDlgTest, WithoutAModelNothingIsShown)
{
    HeadlessApp headless("");
    // Each launcher returns -1 for a null model and no window is shown.
    EXPECT_EQ(zvExecSelectorForModalDlg(nullptr), -1);
    EXPECT_EQ(zvExecSelectorForNonModalDlg(nullptr), -1);
    EXPECT_EQ(zvExecSelectorForDialogUpdate(nullptr), -1);
    EXPECT_TRUE(headless.backend().shownWindows().empty());
}

} // namespace
