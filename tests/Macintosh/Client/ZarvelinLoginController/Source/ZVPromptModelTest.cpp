// The records a prompt is laid out from, built from popup-style fixtures
// and from small styles made per case.
#include "ZVPromptModel.h"

#include "ZVVersion.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zvPromptModelTest {
// Wraps the parser's new dictionary with zvCFAssume, so the returned ref takes over its create
// reference and releases it when it goes. A style that does not parse gives an empty ref, which
// callers check with ASSERT_TRUE.
zvCFRef<CFDictionaryRef> ParseStyle(std::string const& xml)
{
    return zvCFRef(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(
                                   reinterpret_cast<unsigned char const*>(xml.data()), static_cast<long>(xml.size())));
}

// Reads the whole file named by ZV_PROMPT_FIXTURE into one string through its stream buffer, so
// the parser sees the fixture unchanged.
std::string Fixture()
{
    std::ifstream in(ZV_PROMPT_FIXTURE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fixed values the expectations compare against: user "alice", document "report.pdf" and a 1024 by
// 768 screen. lastValue prefixes "last:" so a remembered value can be told from a default, and
// recentValues puts "C3" first only for feature_client_billing.ct1, so seeing C3, C2, C1 proves
// that exact field name was asked for.
ZVPromptEnvironment Environment()
{
    ZVPromptEnvironment env;
    env.userName = "alice";
    env.documentName = "report.pdf";
    env.screenWidth = 1024;
    env.screenHeight = 768;
    env.lastValue = [](std::string const& name) -> std::optional<std::string> { return "last:" + name; };
    env.recentValues = [](std::string const& name) {
        return std::vector<std::string>{name == "feature_client_billing.ct1" ? "C3" : "?", "C2", "C1"};
    };
    return env;
}

// Each test gets its own parsed fixture and its own copy of the phase dialogs. The tests treat
// index 0 as the login, 1 as billing and 2 as the rename dialog, so SetUp insists on exactly
// three.
struct FixtureDialogs : testing::Test
{
    void SetUp() override
    {
        style = ParseStyle(Fixture());
        ASSERT_TRUE(style);
        // CopyPhaseDialogs returns a copied array; zvCFAssume lets the fixture own it and release
        // it after the test.
        dialogs = zvCFRef(zvCFAssume, ZVPromptModel::CopyPhaseDialogs(style.get(), false));
        ASSERT_TRUE(dialogs);
        ASSERT_EQ(CFArrayGetCount(dialogs.get()), 3);
    }
    // Returns a borrowed dictionary that stays owned by the dialogs array, so it is valid only
    // while the fixture lives.
    CFDictionaryRef Dialog(CFIndex index) const
    {
        return static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs.get(), index));
    }
    zvCFRef<CFDictionaryRef> style;
    zvCFRef<CFMutableArrayRef> dialogs;
};

// Returns the first feature with the given name; throwing rather than returning a dangling
// reference turns a missing feature into a test failure reported by gtest.
ZVFeatureT const& Feature(ZVDialogData const& data, std::string const& name)
{
    for (ZVFeatureT const& feature : data.features)
        if (feature.name == name)
            return feature;
    throw std::runtime_error("no feature " + name);
}

// Keeps the model's order, so comparing the result checks the tab order the model chose and not
// just which fields exist.
std::vector<std::string> EditNames(ZVFeatureT const& feature)
{
    std::vector<std::string> names;
    for (ZVEditTextT const& edit : feature.editTexts)
        names.push_back(edit.name);
    return names;
}

TEST_F(FixtureDialogs, LoginDialogFollowsTabOrderDefaultsAndClampsToTheScreen)
{
    ZVPromptModel model(Environment());
    model.BuildDialog(Dialog(0));
    ZVDialogData const& data = model.Current();
    EXPECT_EQ(data.title, "Sign in");
    EXPECT_EQ(data.width, 420);
    // The style asks for more than the screen, so the height is cut down to the environment's
    // screenHeight of 768.
    EXPECT_EQ(data.height, 768); // 5000 in the style
    EXPECT_EQ(data.documentName, "report.pdf");
    EXPECT_EQ(data.version, kZVVersion);
    ASSERT_EQ(data.boxes.size(), 1u);
    EXPECT_EQ(data.boxes[0].title, "Who prints");
    EXPECT_EQ(data.boxes[0].width, 380);

    ASSERT_EQ(data.buttons.size(), 2u); // the identity-provider button is not shown
    for (ZVButtonT const& button : data.buttons) {
        EXPECT_EQ(button.kind, button.text == "OK" ? kZVButtonOK : kZVButtonCancel) << button.name;
        EXPECT_GE(button.tag, 2);
    }
    EXPECT_NE(data.buttons[0].tag, data.buttons[1].tag);

    ASSERT_EQ(data.features.size(), 1u);
    ZVFeatureT const& logon = data.features[0];
    // Tab order from the fixture puts the secondary ID before the primary ID, the reverse of their
    // names' alphabetical order.
    EXPECT_EQ(EditNames(logon), (std::vector<std::string>{"feature_logon.secondaryID", "feature_logon.primaryID"}));
    EXPECT_TRUE(logon.editTexts[0].secure);
    EXPECT_FALSE(logon.editTexts[0].required);
    // A value starting with "last:" can only come from env.lastValue, which shows this field's
    // default was the remembered value; LastValueFields below lists it for the same reason.
    EXPECT_EQ(logon.editTexts[0].text, "last:feature_logon.secondaryID");
    // The primary ID is filled from env.userName.
    EXPECT_EQ(logon.editTexts[1].text, "alice");
    EXPECT_TRUE(logon.editTexts[1].required);
    EXPECT_EQ(logon.editTexts[1].y, 38);
    EXPECT_EQ(logon.editTexts[1].height, 24);
    EXPECT_EQ(model.LastValueFields(), std::vector<std::string>{"feature_logon.secondaryID"});
    EXPECT_EQ(model.LoginAttemptsLeft(), 3);
}

TEST_F(FixtureDialogs, FrenchLoginShiftsEditFieldsAndWidensLabels)
{
    struct Case
    {
        bool french;
        float editX;
        float labelWidth;
    } const cases[] = {{false, 100, 80}, {true, 115, 95}};
    for (Case const& c : cases) {
        ZVPromptEnvironment env = Environment();
        env.frenchInterface = c.french;
        ZVPromptModel model(env);
        model.BuildDialog(Dialog(0));
        for (ZVEditTextT const& edit : model.Current().features.at(0).editTexts)
            EXPECT_EQ(edit.x, c.editX) << c.french;
        for (ZVLableT const& label : model.Current().labels)
            EXPECT_EQ(label.width, c.labelWidth) << c.french;

        model.BuildDialog(Dialog(1)); // not the login: nothing moves
        // The billing combo box stays at x 100 in both languages, so the shift applies only to the
        // login dialog.
        EXPECT_EQ(Feature(model.Current(), "feature_client_billing").comboBoxes.at(0).x, 100) << c.french;
    }
}

TEST_F(FixtureDialogs, LoginPreferencesDropThePasswordAndReplaceTheUserLabel)
{
    ZVPromptEnvironment env = Environment();
    // With no password prompt the secure secondary ID is dropped, leaving only the primary ID, and
    // userIDLabel replaces the text of the single remaining label.
    env.promptForPassword = false;
    env.userIDLabel = "Badge";
    ZVPromptModel model(env);
    model.BuildDialog(Dialog(0));
    EXPECT_EQ(EditNames(model.Current().features.at(0)), std::vector<std::string>{"feature_logon.primaryID"});
    ASSERT_EQ(model.Current().labels.size(), 1u);
    EXPECT_EQ(model.Current().labels[0].text, "Badge");
}

TEST_F(FixtureDialogs, BillingDialogGivesComboSearchButtonCheckBoxAndRules)
{
    ZVPromptModel model(Environment());
    // Building the login first on the same model checks that the next dialog starts from nothing
    // and that control tags keep counting up.
    model.BuildDialog(Dialog(0));
    model.BuildDialog(Dialog(1));
    ZVDialogData const& data = model.Current();
    EXPECT_EQ(data.title, "Billing");
    EXPECT_TRUE(data.boxes.empty()); // nothing of the first dialog is left

    ZVFeatureT const& billing = Feature(data, "feature_client_billing");
    ASSERT_EQ(billing.comboBoxes.size(), 1u);
    ZVComboBoxT const& code = billing.comboBoxes[0];
    EXPECT_EQ(code.text, "4711");
    // The items are env.recentValues for feature_client_billing.ct1, most recent first; any other
    // name would have put "?" first.
    EXPECT_EQ(code.items, (std::vector<std::string>{"C3", "C2", "C1"}));
    EXPECT_FALSE(code.required);
    EXPECT_EQ(code.y, 38);
    EXPECT_GT(code.tag, 4); // ids are never reused across dialogs
    ASSERT_EQ(billing.checkBoxes.size(), 1u);
    EXPECT_EQ(billing.checkBoxes[0].state, 1);

    ASSERT_EQ(data.buttons.size(), 1u);
    ZVButtonT const& search = data.buttons[0];
    EXPECT_EQ(search.kind, kZVButtonBCSearch);
    EXPECT_EQ(search.bezel, kZVBezelSquare);
    EXPECT_EQ(search.imageName, "BCSearchBttn.png");
    EXPECT_EQ(search.x, 305);
    EXPECT_EQ(search.y, 38);
    // The search button carries tag -1, unlike the login's buttons, whose tags are at least 2.
    EXPECT_EQ(search.tag, -1);

    EXPECT_EQ(model.RecentValueFields(), std::vector<std::string>{"feature_client_billing.ct1"});
    // The combo box's field is recorded for validation as true even though the combo box itself is
    // not marked required.
    EXPECT_EQ(model.ValidationMap(), (std::map<std::string, bool>{{"feature_client_billing.ct1", true}}));
    EXPECT_FALSE(model.CodeRequired());
    EXPECT_EQ(model.LoginAttemptsLeft(), 3); // kept for the model's later dialogs

    ASSERT_EQ(data.labels.size(), 1u); // the cost's static text, kept on the screen
    EXPECT_EQ(data.labels[0].name, "feature_costpreview.jobcost");
    EXPECT_EQ(data.labels[0].text, "");
    EXPECT_FALSE(data.labels[0].enabled);
    EXPECT_EQ(data.labels[0].x, 0);
    // The label spans the full 1024-pixel screen width from x 0.
    EXPECT_EQ(data.labels[0].width, 1024);
}

TEST_F(FixtureDialogs, RenameDialogIsShownOnlyWithItsFeatureBit)
{
    struct Case
    {
        int selection;
        bool rename;
    } const cases[] = {{0x00, false}, {0x06, false}, {0x10, true}, {0x16, true}, {0x20, false}};
    for (Case const& c : cases) {
        EXPECT_EQ(ZVPromptModel::ShowsDialog(Dialog(2), c.selection), c.rename) << c.selection;
        EXPECT_TRUE(ZVPromptModel::ShowsDialog(Dialog(0), c.selection)) << c.selection;
    }
    ZVPromptModel model(Environment());
    model.BuildDialog(Dialog(2));
    // The rename field's default text is env.documentName.
    EXPECT_EQ(model.Current().features.at(0).editTexts.at(0).text, "report.pdf");
}

TEST(FeatureSelection, ReleaseKeyOnlyGivesWayToBillingOrLogin)
{
    // From the cases, 0x20 is cleared when 0x02 or 0x04 is also set (0x26 gives 0x06), and kept
    // when alone, with 0x10, or when 0x20 is not set at all (0x16).
    std::pair<int, int> const cases[] = {{0x26, 0x06}, {0x22, 0x02}, {0x24, 0x04},
                                         {0x20, 0x20}, {0x30, 0x30}, {0x16, 0x16}};
    for (auto const& [preference, effective] : cases)
        EXPECT_EQ(zvEffectiveFeatureSelection(preference), effective) << preference;
}

// From the cases: "%last" takes env.lastValue and is the only one that records the field; "%u"
// gives the user name, except for the rename document field, which gets the document name;
// "%value=" needs a value after the sign. Plain text, "%env=" and empty text give no value, except
// for the cost preview's document name.
TEST(PromptDefaults, PlaceholdersGiveTheirValues)
{
    struct Case
    {
        char const* name;
        char const* text;
        std::optional<std::string> value;
        bool remembered;
    } const cases[] = {
        {"f.a", "", std::nullopt, false},
        {"f.a", "%last", "last:f.a", true},
        {"f.a", "%u", "alice", false},
        {"f.a", "%value=", std::nullopt, false},
        {"f.a", "%value=42", "42", false},
        {"f.a", "%env=HOME", std::nullopt, false},
        {"f.a", "plain", std::nullopt, false},
        {"feature_renameprint.document_name", "%u", "report.pdf", false},
        {"feature_costpreview.documentname", "", "report.pdf", false},
    };
    for (Case const& c : cases) {
        // A fresh model per case, so LastValueFields holds at most what this one call added.
        ZVPromptModel model(Environment());
        EXPECT_EQ(model.CreateFieldValue(c.name, c.text), c.value) << c.text;
        EXPECT_EQ(model.LastValueFields().size() == 1, c.remembered) << c.text;
    }
}

// Three fields a, b and c of one feature with the given tab orders ("" for
// none) are set up each once, in the expected order.
TEST(PromptTabOrder, HolesAndRepeatsStillGiveEveryFieldOnceInAStableOrder)
{
    struct Case
    {
        char const* orders[3];
        char const* expected;
    } const cases[] = {
        {{"1", "2", "3"}, "abc"}, {{"3", "1", "2"}, "bca"},  {{"0", "", "2"}, "cab"},  {{"1", "1", "1"}, "abc"},
        {{"2", "2", "9"}, "abc"}, {{"-5", "3", "3"}, "bac"}, {{"x", "1", "1"}, "bac"}, {{"3", "3", "1"}, "cab"},
    };
    for (Case const& c : cases) {
        std::string fields;
        // Each field is built as its own element a, b or c with one view of type 2, which the
        // expected orders read back as edit texts of the only feature, f.
        for (int i = 0; i < 3; ++i)
            fields += std::string("<") + char('a' + i) + "><active>1</active><field_attributes><tab_order>" +
                      c.orders[i] + "</tab_order></field_attributes><views><item0><view_attributes><type>2</type>" +
                      "</view_attributes></item0></views></" + char('a' + i) + ">";
        auto const dialog = ParseStyle("<d><features><f><fields>" + fields + "</fields></f></features></d>");
        ZVPromptModel model(Environment());
        // The parsed root holds the d element; BuildDialog gets that inner dictionary, borrowed
        // from dialog and valid while dialog lives.
        model.BuildDialog(static_cast<CFDictionaryRef>(CFDictionaryGetValue(dialog.get(), CFSTR("d"))));
        std::string order;
        for (ZVEditTextT const& edit : model.Current().features.at(0).editTexts)
            order += edit.name.substr(2);
        EXPECT_EQ(order, c.expected) << c.orders[0] << "," << c.orders[1] << "," << c.orders[2];
    }
}

TEST(PromptGeometry, OutOfRangeNumbersAreKeptOnTheScreen)
{
    struct Case
    {
        char const* x;
        char const* width;
        float clampedX;
        float clampedWidth;
    } const cases[] = {
        {"10", "200", 10, 200},
        {"-30", "200", 0, 200},
        {"5000", "-1", 640, 0},
        {nullptr, nullptr, 640, 640},
        {"2147483647", "99999999", 640, 640},
    };
    for (Case const& c : cases) {
        ZVPromptEnvironment env = Environment();
        env.screenWidth = 640;
        env.screenHeight = 480;
        auto const element = [](char const* name, char const* value) {
            // A null value leaves the element out, so the style has no key at all rather than an
            // empty one.
            return value ? std::string("<") + name + ">" + value + "</" + name + ">" : std::string();
        };
        std::string const box = element("position_x", c.x) + element("width", c.width) + "<text>box</text>";
        // The same width goes on the dialog and on the box, so the dialog width check below sees
        // the same clamping as the box.
        auto const dialog =
            ParseStyle("<d>" + element("width", c.width) + "<group_boxes><item0>" + box + "</item0></group_boxes></d>");
        ZVPromptModel model(env);
        model.BuildDialog(static_cast<CFDictionaryRef>(CFDictionaryGetValue(dialog.get(), CFSTR("d"))));
        ASSERT_EQ(model.Current().boxes.size(), 1u) << (c.x ? c.x : "none");
        EXPECT_EQ(model.Current().boxes[0].x, c.clampedX) << (c.x ? c.x : "none");
        EXPECT_EQ(model.Current().boxes[0].width, c.clampedWidth) << (c.width ? c.width : "none");
        EXPECT_EQ(model.Current().width, static_cast<int>(c.clampedWidth)) << (c.width ? c.width : "none");
        // The style never sets a height, so the box takes the full screen height of 480.
        EXPECT_EQ(model.Current().boxes[0].height, 480) << "missing height";
    }
}

} // namespace zvPromptModelTest
