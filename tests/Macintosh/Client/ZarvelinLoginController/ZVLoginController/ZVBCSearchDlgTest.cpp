/*
 * Tests the billing-code search window with no screen. Each test scripts the fake model's answers
 * and hands HeadlessApp a script of UI steps: wait for the window, pick radios, fill, press, click
 * a row, and dump the view tree as JSON. It then runs the modal search and checks the return
 * value, the model's call log, and the dumped enabled states and rows. The run returns 0 when OK
 * ends it, and -1 on Cancel, Escape or the title bar's close button. The dumps go to a temporary
 * folder per test and are read back with readDump.
 */
#include "ZVBCSearchDlg.h"

#include <gtest/gtest.h>

#include "FakePromptModel.h"
#include "HeadlessApp.h"
#include "TempDir.h"

namespace {

using zvtest::FakePromptModel;
using zvtest::findInDump;
using zvtest::HeadlessApp;
using zvtest::readDump;

class ZVBCSearchDlgTest : public ::testing::Test
{
protected:
    // Builds one script line that tells the headless app to write the window's state as JSON to
    // the named file in the temporary folder.
    std::string dumpStep(char const* name) { return "dump \"" + dir.file(name) + "\"\n"; }
    // Looks up the dumped view with this id. A missing view fails the test but returns the whole
    // dump, so the indexing that follows still has an object to work on.
    rapidjson::Value const& view(rapidjson::Document const& dump, char const* id)
    {
        auto const* found = findInDump(dump, "id", id);
        EXPECT_NE(found, nullptr) << id;
        return found != nullptr ? *found : dump;
    }

    zvtest::TempDir dir;
    FakePromptModel model;
};

TEST_F(ZVBCSearchDlgTest, ASearchThatFindsNothingShowsOneRowInADisabledTable)
{
    // The only scripted answer is a failure with no list, so FetchBillingCodes returns false and
    // hands out nothing.
    model.searchAnswers = {{.ok = false, .hasList = false}};
    HeadlessApp headless("wait ZVBCSearchDlg\n" + dumpStep("open.json") + "press search\n" + dumpStep("none.json") +
                         "press cancel\n");
    ZVBCSearchDlg search;
    EXPECT_EQ(search.zvRunModal_BCSearch_Dlg(model), -1);
    EXPECT_TRUE(headless.backend().errors().empty());

    auto const open = readDump(dir.file("open.json"));
    EXPECT_EQ(view(open, "mode")["selected"].GetInt(), 0);  // tag 1: anywhere
    EXPECT_EQ(view(open, "field")["selected"].GetInt(), 1); // tag 2: description
    // Before any search, the table, OK and More are all disabled.
    EXPECT_FALSE(view(open, "codes")["enabled"].GetBool());
    EXPECT_FALSE(view(open, "ok")["enabled"].GetBool());
    EXPECT_FALSE(view(open, "more")["enabled"].GetBool());

    auto const none = readDump(dir.file("none.json"));
    auto const& rows = view(none, "codes")["rows"];
    ASSERT_EQ(rows.Size(), 1u);
    EXPECT_STREQ(rows[0][0].GetString(), "No billing codes were found.");
    EXPECT_FALSE(view(none, "codes")["enabled"].GetBool());
    EXPECT_FALSE(view(none, "ok")["enabled"].GetBool());
    // The placeholder row can't be chosen, so after Cancel nothing is selected.
    EXPECT_EQ(search.zvGetBCSelected(), "");
}

TEST_F(ZVBCSearchDlgTest, OkChoosesTheSelectedRowOnceOneIsSelected)
{
    // enumId 4 stands for an enumeration that still has pages. ok and hasList keep their true
    // defaults.
    model.searchAnswers = {{.codes = {{"B1", "Travel"}, {"B2", "Legal"}}, .enumId = 4}};
    // Radio 2 of mode turns anywhere off and radio 1 of field turns byCode on, as the log checks
    // below show.
    HeadlessApp headless("wait ZVBCSearchDlg\nradio mode 2\nradio field 1\nfill criteria B\npress search\n" +
                         dumpStep("found.json") + "click-row codes 1\n" + dumpStep("selected.json") + "press ok\n");
    ZVBCSearchDlg search;
    EXPECT_EQ(search.zvRunModal_BCSearch_Dlg(model), 0);
    EXPECT_TRUE(headless.backend().errors().empty());
    EXPECT_EQ(search.zvGetBCSelected(), "B2");
    ASSERT_EQ(model.searches.size(), 1u);
    EXPECT_FALSE(model.searches[0].anywhere);
    EXPECT_TRUE(model.searches[0].byCode);

    auto const found = readDump(dir.file("found.json"));
    // Rows alone don't enable OK: the dump after the row click shows it enabled.
    EXPECT_FALSE(view(found, "ok")["enabled"].GetBool());
    EXPECT_TRUE(view(found, "more")["enabled"].GetBool());
    // rows[1][1] is the second row's description column, the "Legal" from B2.
    EXPECT_STREQ(view(found, "codes")["rows"][1][1].GetString(), "Legal");
    EXPECT_TRUE(view(readDump(dir.file("selected.json")), "ok")["enabled"].GetBool());
    // Chosen while the server still had pages: closing abandons them.
    EXPECT_EQ(model.deletedEnums, (std::vector<std::uint32_t>{4}));
}

TEST_F(ZVBCSearchDlgTest, AfterTheLastPageMoreIsDisabledAndCancelLeavesNothingOpen)
{
    // enumId 6, then two further pages: the first reports more, the second ends the paging.
    model.searchAnswers = {{.codes = {{"C1", ""}}, .enumId = 6}};
    model.moreAnswers = {{.codes = {{"C2", ""}}, .more = true}, {.codes = {{"C3", ""}}, .more = false}};
    HeadlessApp headless("wait ZVBCSearchDlg\npress search\npress more\n" + dumpStep("page2.json") + "press more\n" +
                         dumpStep("page3.json") + "key escape\n");
    ZVBCSearchDlg search;
    EXPECT_EQ(search.zvRunModal_BCSearch_Dlg(model), -1);
    EXPECT_TRUE(headless.backend().errors().empty());
    auto const page2 = readDump(dir.file("page2.json"));
    EXPECT_TRUE(view(page2, "more")["enabled"].GetBool());
    // Each More appends rows: 1 row from the search plus 1 per page gives 2 rows here and 3 after
    // the second page.
    EXPECT_EQ(view(page2, "codes")["rows"].Size(), 2u);
    auto const page3 = readDump(dir.file("page3.json"));
    EXPECT_FALSE(view(page3, "more")["enabled"].GetBool());
    EXPECT_EQ(view(page3, "codes")["rows"].Size(), 3u);
    // After paging to the end no enumeration is left open, so Escape deletes nothing.
    EXPECT_TRUE(model.deletedEnums.empty());
}

TEST_F(ZVBCSearchDlgTest, ClosingFromTheTitleBarIsItsCancel)
{
    model.searchAnswers = {{.codes = {{"C1", ""}}, .enumId = 6}};
    HeadlessApp headless("wait ZVBCSearchDlg\npress search\nclose ZVBCSearchDlg\n");
    ZVBCSearchDlg search;
    EXPECT_EQ(search.zvRunModal_BCSearch_Dlg(model), -1);
    EXPECT_TRUE(headless.backend().errors().empty());
    // Once the run returns, the application no longer knows a window with this identifier.
    EXPECT_EQ(headless.app().zvFindWindow("ZVBCSearchDlg"), nullptr);
}

} // namespace
