/*
 * Tests the search logic under the window: ZVBCSearch driven against a FakePromptModel, with no
 * UI. A search replaces the rows with the model's list, or with a single placeholder row that
 * can't be chosen when no list comes. It also keeps the enumeration id, which each further page is
 * requested with until a page says no more or fails. Choosing a row copies its code, so the choice
 * outlives later searches. Closing or destroying the search deletes the enumeration once, and only
 * while pages remain. The tests observe all this through names, zvCell, the enabled flags and the
 * model's call logs.
 */
#include "ZVBCSearch.h"

#include <gtest/gtest.h>

#include "FakePromptModel.h"

namespace {

using zvtest::FakeBCPage;
using zvtest::FakePromptModel;

// Collects the name column of every row, in table order.
std::vector<std::string> names(ZVBCSearch const& search)
{
    std::vector<std::string> result;
    for (auto const& row : search.zvRows()) {
        result.push_back(row.name);
    }
    return result;
}

TEST(ZVBCSearchTest, PagesForwardUntilTheServerHasNoMore)
{
    FakePromptModel model;
    model.searchAnswers = {{.codes = {{"A1", "first"}, {"A2", "second"}}, .enumId = 7}};
    model.moreAnswers = {{.codes = {{"A3", "third"}}, .more = true}, {.codes = {{"A4", "fourth"}}, .more = false}};
    ZVBCSearch search(model);

    // With enumId 7, the search leaves both the table and More enabled.
    search.zvSearch("A", true, true);
    EXPECT_TRUE(search.zvTableEnabled());
    EXPECT_TRUE(search.zvMoreEnabled());
    search.zvMore();
    EXPECT_TRUE(search.zvMoreEnabled());
    search.zvMore();
    EXPECT_FALSE(search.zvMoreEnabled());
    search.zvMore(); // after the last page nothing is asked

    EXPECT_EQ(names(search), (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
    // Both further pages are requested with the id from the search. The third zvMore adds no call.
    EXPECT_EQ(model.moreCalls, (std::vector<std::uint32_t>{7, 7}));
    // Row 2 is A3, the row from the first further page, so its description is "third".
    EXPECT_EQ(search.zvCell(2, "description"), "third");
}

TEST(ZVBCSearchTest, PassesTheCriteriaAndTheModesToTheModel)
{
    FakePromptModel model;
    // Two successful answers with empty lists. Only the logged criteria matter here.
    model.searchAnswers = {{.codes = {}}, {.codes = {}}};
    ZVBCSearch search(model);
    // Non-ASCII criteria must reach the model unchanged through the conversion to UTF-8 and back.
    search.zvSearch("Ünï 42", true, false);
    search.zvSearch("", false, true);
    ASSERT_EQ(model.searches.size(), 2u);
    EXPECT_EQ(model.searches[0].text, "Ünï 42");
    EXPECT_TRUE(model.searches[0].anywhere);
    EXPECT_FALSE(model.searches[0].byCode);
    EXPECT_EQ(model.searches[1].text, "");
    EXPECT_FALSE(model.searches[1].anywhere);
    EXPECT_TRUE(model.searches[1].byCode);
}

TEST(ZVBCSearchTest, ASearchWithoutAListShowsOneDisabledRow)
{
    struct Case
    {
        char const* what;
        FakeBCPage answer;
    };
    Case const cases[] = {
        {"failed", {.ok = false, .hasList = false}},
        {"no list", {.ok = true, .hasList = false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FakePromptModel model;
        // First a successful search with a row and enumId 3, then the case under test. This proves
        // that the old rows are replaced and not kept.
        model.searchAnswers = {{.codes = {{"old", ""}}, .enumId = 3}, c.answer};
        ZVBCSearch search(model);
        search.zvSearch("x", true, true);
        search.zvSearch("y", true, true);
        EXPECT_EQ(names(search), (std::vector<std::string>{"No billing codes were found."}));
        EXPECT_FALSE(search.zvTableEnabled());
        EXPECT_FALSE(search.zvMoreEnabled());
        // Row 0 is now the placeholder, and choosing it fails.
        EXPECT_FALSE(search.zvChoose(0));
        EXPECT_EQ(search.zvGetBCSelected(), "");
    }
}

TEST(ZVBCSearchTest, AFailedFurtherPageEndsPagingAndKeepsTheRows)
{
    FakePromptModel model;
    model.searchAnswers = {{.codes = {{"B1", ""}}, .enumId = 9}};
    // A failed page with more set: the failure wins and the paging stops.
    model.moreAnswers = {{.ok = false, .hasList = false, .more = true}};
    ZVBCSearch search(model);
    search.zvSearch("B", true, true);
    search.zvMore();
    EXPECT_FALSE(search.zvMoreEnabled());
    // No list came with the failed page, so the rows from the search stay as they were.
    EXPECT_EQ(names(search), (std::vector<std::string>{"B1"}));
}

TEST(ZVBCSearchTest, ChoosingARowCopiesItsCode)
{
    struct Case
    {
        int row;
        bool chosen;
        char const* code;
    };
    // Rows 0 and 1 exist. -1 and 2 fall outside the two-row list, so they choose nothing and leave
    // the code empty.
    Case const cases[] = {{0, true, "C1"}, {1, true, "C2"}, {-1, false, ""}, {2, false, ""}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        FakePromptModel model;
        model.searchAnswers = {{.codes = {{"C1", "one"}, {"C2", "two"}}}, {.codes = {{"D1", ""}}}};
        ZVBCSearch search(model);
        search.zvSearch("C", true, true);
        EXPECT_EQ(search.zvChoose(c.row), c.chosen);
        search.zvSearch("D", true, true); // the rows the choice came from are gone
        // The code is still reported after its rows were replaced, so choosing copied it.
        EXPECT_EQ(search.zvGetBCSelected(), c.code);
    }
}

TEST(ZVBCSearchTest, CellsGiveTheColumnValueAndNothingOutsideTheList)
{
    FakePromptModel model;
    model.searchAnswers = {{.codes = {{"E1", "travel"}}}};
    ZVBCSearch search(model);
    search.zvSearch("E", true, true);
    EXPECT_EQ(search.zvCell(0, "name"), "E1");
    EXPECT_EQ(search.zvCell(0, "description"), "travel");
    // An unknown column gives empty text, just as a row outside the list does.
    EXPECT_EQ(search.zvCell(0, "other"), "");
    EXPECT_EQ(search.zvCell(1, "name"), "");
    EXPECT_EQ(search.zvCell(-1, "name"), "");
}

TEST(ZVBCSearchTest, ClosingAbandonsOnlyAnOpenEnumeration)
{
    struct Case
    {
        char const* what;
        std::uint32_t enumId;
        int pages;
        std::vector<std::uint32_t> deleted;
    };
    // enumId 5 with no paging is still open and is deleted once. One page with more false ends it.
    // enumId 0 never opened an enumeration.
    Case const cases[] = {
        {"open", 5, 0, {5}},
        {"paged to the end", 5, 1, {}},
        {"never opened", 0, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FakePromptModel model;
        model.searchAnswers = {{.codes = {{"F1", ""}}, .enumId = c.enumId}};
        model.moreAnswers = {{.codes = {{"F2", ""}}, .more = false}};
        {
            ZVBCSearch search(model);
            search.zvSearch("F", true, true);
            for (int i = 0; i < c.pages; ++i) {
                search.zvMore();
            }
            // The second zvClose, and then the destructor at the end of the block, must add no
            // further deletion.
            search.zvClose();
            search.zvClose();
        }
        EXPECT_EQ(model.deletedEnums, c.deleted);
    }
}

TEST(ZVBCSearchTest, DestroyingTheSearchAbandonsItsEnumeration)
{
    FakePromptModel model;
    model.searchAnswers = {{.codes = {{"G1", ""}}, .enumId = 11}};
    {
        ZVBCSearch search(model);
        search.zvSearch("G", true, true);
    }
    // Going out of scope without zvClose still deletes enumeration 11.
    EXPECT_EQ(model.deletedEnums, (std::vector<std::uint32_t>{11}));
}

} // namespace
