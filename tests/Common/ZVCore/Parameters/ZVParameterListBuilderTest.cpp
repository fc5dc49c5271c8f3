/*
 * Checks the text the parameter list builder writes. Each parameter becomes one element with its
 * value escaped, and a name that would need escaping is refused with nothing written. Sublists
 * stay open on a stack and close innermost first, and wide names and values become UTF-8. Numbers
 * are written as their printf format, doubles as %.16g. Plain mode writes flags as -1 and 0; XML
 * mode begins with a declaration that Clear keeps and writes flags with narrow names as true.
 * Item-number suppression, pasting raw text and reuse after Clear are checked too.
 */
#include "ZVParameterListBuilder.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// In XML mode the text begins with this declaration even when no parameter has been added.
std::string const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

TEST(ZVParameterListBuilder, WritesElementsAndEscapesValues)
{
    ZVParameterListBuilder builder;
    // A new builder's list is the empty string.
    EXPECT_STREQ(builder.GetParameterList(), "");
    EXPECT_EQ(builder.AddParameter("n", "a<b"), 0);
    EXPECT_EQ(builder.AddParameter("e", ""), 0);
    // Each special character in a value becomes its entity, & included.
    EXPECT_EQ(builder.AddParameter("q", "'\"&>"), 0);
    EXPECT_STREQ(builder.GetParameterList(), "<n>a&lt;b</n><e></e><q>&apos;&quot;&amp;&gt;</q>");
}

TEST(ZVParameterListBuilder, RefusesNamesThatWouldNeedEscapingAndWritesNothing)
{
    ZVParameterListBuilder builder;
    ASSERT_EQ(builder.AddParameter("a", "1"), 0);
    // Any of the five characters in a name is refused, as is a null name, value, sublist name or
    // pasted text; the final check shows only the one good element was written.
    for (char const* name : {"x\"y", "x&y", "x<y", "x>y", "x'y"})
        EXPECT_EQ(builder.AddParameter(name, "v"), eRC_InvalidArgument) << name;
    for (char const* name : {"x&y", "x<y", "x>y"})
        EXPECT_EQ(builder.StartSubList(name), eRC_InvalidArgument) << name;
    EXPECT_EQ(builder.AddParameter(static_cast<char const*>(nullptr), "v"), eRC_InvalidArgument);
    EXPECT_EQ(builder.AddParameter("a", static_cast<char const*>(nullptr)), eRC_InvalidArgument);
    EXPECT_EQ(builder.AddParameter(static_cast<wchar_t const*>(nullptr), 1L), eRC_InvalidArgument);
    EXPECT_EQ(builder.StartSubList(static_cast<char const*>(nullptr)), eRC_InvalidArgument);
    EXPECT_EQ(builder.PasteParameterList(static_cast<char const*>(nullptr)), eRC_InvalidArgument);
    EXPECT_STREQ(builder.GetParameterList(), "<a>1</a>");
}

TEST(ZVParameterListBuilder, NumbersAndFlagsInBothModes)
{
    ZVParameterListBuilder plain;
    // Plain mode writes true as -1 and false as 0.
    plain.AddParameter("t", true);
    plain.AddParameter("f", false);
    plain.AddParameter("l", -5L);
    plain.AddParameter("ll", LLONG_MIN);
    plain.AddParameter("ul", 4294967296UL);
    plain.AddParameter(L"wul", 4294967296UL);
    plain.AddParameter("ull", ULLONG_MAX);
    plain.AddParameter("d", 0.1);
    plain.AddParameter(L"wd", 1e300);
    EXPECT_STREQ(plain.GetParameterList(), "<t>-1</t><f>0</f><l>-5</l><ll>-9223372036854775808</ll>"
                                           "<ul>4294967296</ul><wul>4294967296</wul>"
                                           "<ull>18446744073709551615</ull><d>0.1</d><wd>1e+300</wd>");

    ZVParameterListBuilder xml;
    ASSERT_EQ(xml.SetMode(ZVParameterListBuilder::eModeXML), 0);
    xml.AddParameter("t", true);
    xml.AddParameter(L"wt", true);
    xml.AddParameter(L"wf", false);
    // In XML mode a narrow name gives true, while the wide-name overload still writes -1 and 0.
    EXPECT_EQ(xml.GetParameterList(), kDeclaration + "<t>true</t><wt>-1</wt><wf>0</wf>");
    ASSERT_EQ(xml.Clear(), 0);
    // Clear empties the list but keeps XML mode, so the declaration stays.
    EXPECT_EQ(xml.GetParameterList(), kDeclaration);
}

TEST(ZVParameterListBuilder, SublistsCloseInnermostFirst)
{
    ZVParameterListBuilder builder;
    // Ending a sublist with none open is an error.
    EXPECT_EQ(builder.EndSubList(), eRC_NoOpenSublist);
    builder.StartSubList("outer");
    // Wide names and values are written as UTF-8, so é becomes C3 A9 in both the start and end
    // tags.
    builder.StartSubList(L"inn\u00e9r");
    builder.AddParameter(L"k\u00fc", L"\u65e5\u672c");
    EXPECT_EQ(builder.EndSubList(), 0);
    EXPECT_EQ(builder.EndSubList(), 0);
    EXPECT_EQ(builder.EndSubList(), eRC_NoOpenSublist);
    EXPECT_STREQ(builder.GetParameterList(),
                 "<outer><inn\xC3\xA9r><k\xC3\xBC>\xE6\x97\xA5\xE6\x9C\xAC</k\xC3\xBC></inn\xC3\xA9r></outer>");
    // Clear also drops a sublist still open, so a later EndSubList finds none.
    builder.StartSubList("open");
    ASSERT_EQ(builder.Clear(), 0);
    EXPECT_STREQ(builder.GetParameterList(), "");
    EXPECT_EQ(builder.EndSubList(), eRC_NoOpenSublist);
}

// Every number form against the printf text it stands for, at the edges of
// each type and through the double's rounding, exponent and special values.
TEST(ZVParameterListBuilder, NumbersAreWrittenAsTheirPrintfFormat)
{
    // Formats the value with snprintf and wraps it the way the builder writes one element named n.
    auto const printed = [](char const* format, auto value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return "<n>" + std::string(text) + "</n>";
    };
    auto const built = [](auto value) {
        ZVParameterListBuilder builder;
        EXPECT_EQ(builder.AddParameter("n", value), 0);
        return std::string(builder.GetParameterList());
    };
    for (long const value : {0L, -1L, 7L, LONG_MIN, LONG_MAX})
        EXPECT_EQ(built(value), printed("%ld", value)) << value;
    for (long long const value : {0LL, -42LL, LLONG_MIN, LLONG_MAX})
        EXPECT_EQ(built(value), printed("%lld", value)) << value;
    for (unsigned long const value : {0UL, 9UL, 10UL, ULONG_MAX})
        EXPECT_EQ(built(value), printed("%lu", value)) << value;
    for (unsigned long long const value : {0ULL, 18446744073709551615ULL})
        EXPECT_EQ(built(value), printed("%llu", value)) << value;
    // %.16g keeps 16 significant digits: 0.30000000000000004 prints as 0.3, 1.0 / 3.0 as sixteen
    // 3s after the point, 1e15 in full but 1e16 as 1e+16, and 1e21 + 1 as 1e+21; the infinities
    // and NaN print as the C library writes them.
    double const doubles[] = {0.0,
                              -0.0,
                              0.1,
                              1.25,
                              -3.5,
                              1.0 / 3.0,
                              2.0 / 3.0,
                              123456789012345678.0,
                              1e15,
                              1e16,
                              1e17,
                              1e-4,
                              1e-5,
                              1e300,
                              -1e-300,
                              5e-324,
                              DBL_MAX,
                              DBL_MIN,
                              1e21 + 1,
                              9999999999999999.0,
                              0.30000000000000004,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double const value : doubles)
        EXPECT_EQ(built(value), printed("%.16g", value)) << value;
}

// A cleared builder keeps its buffer: what it writes next must not show
// anything of the longer text before it.
TEST(ZVParameterListBuilder, ClearedBuilderWritesWhatAFreshOneWrites)
{
    // Runs in both modes, since XML mode writes a declaration that Clear keeps.
    for (auto const mode : {ZVParameterListBuilder::eModePlain, ZVParameterListBuilder::eModeXML}) {
        ZVParameterListBuilder reused;
        ASSERT_EQ(reused.SetMode(mode), 0);
        ASSERT_EQ(reused.StartSubList("long"), 0);
        // 2000 elements push the text past 20000 characters, far longer than the short list
        // written after Clear.
        for (unsigned long i = 0; i < 2000; ++i)
            ASSERT_EQ(reused.AddParameter("value", i), 0);
        ASSERT_GT(std::string(reused.GetParameterList()).size(), 20000u);
        ASSERT_EQ(reused.Clear(), 0);
        ZVParameterListBuilder fresh;
        ASSERT_EQ(fresh.SetMode(mode), 0);
        for (ZVParameterListBuilder* builder : {&reused, &fresh}) {
            ASSERT_EQ(builder->AddParameter("a", "x&y"), 0);
            ASSERT_EQ(builder->StartSubList("s"), 0);
            ASSERT_EQ(builder->EndSubList(), 0);
        }
        // The reused text must match the fresh one exactly, with no tail of the long text, and the
        // following EndSubList confirms that no sublist is left open.
        EXPECT_EQ(std::string(reused.GetParameterList()), std::string(fresh.GetParameterList())) << mode;
        EXPECT_EQ(reused.EndSubList(), eRC_NoOpenSublist) << mode;
    }
}

TEST(ZVParameterListBuilder, ItemNumberSuppressionOnlyForItemAndDigits)
{
    ZVParameterListBuilder builder;
    // Only "item" followed by digits alone loses the digits: "item" by itself, "item1x" and the
    // capitalised "Item3" stay as written, and the sublist "item7" also becomes item.
    builder.SetItemNumberSupressionMode(true);
    builder.AddParameter("item12", "a");
    builder.AddParameter("item", "b");
    builder.AddParameter("item1x", "c");
    builder.AddParameter("Item3", "d");
    builder.StartSubList("item7");
    builder.EndSubList();
    EXPECT_STREQ(builder.GetParameterList(),
                 "<item>a</item><item>b</item><item1x>c</item1x><Item3>d</Item3><item></item>");
}

TEST(ZVParameterListBuilder, PasteCopiesUpToLengthOrNul)
{
    ZVParameterListBuilder builder;
    builder.PasteParameterList("<a>1</a>");
    // The copy stops at the given length of 8, so "tail" is left out.
    builder.PasteParameterList("<b>2</b>tail", 8);
    // Here the NUL inside the 13 bytes ends the copy before the length does.
    builder.PasteParameterList(std::string("<c>3</c>\0junk", 13).data(), 13);
    // Wide text is pasted as UTF-8.
    builder.PasteParameterList(L"<d>\u00e9</d>");
    EXPECT_STREQ(builder.GetParameterList(), "<a>1</a><b>2</b><c>3</c><d>\xC3\xA9</d>");
}

} // namespace
