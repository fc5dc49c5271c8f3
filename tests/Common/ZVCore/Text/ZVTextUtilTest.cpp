/*
 * Tests the text helpers: splitting text into strings or numbers, joining, case-insensitive
 * comparison, ASCII digit checks, the 8.3 file-name check and the dropping of characters XML
 * forbids. Each output starts with stale content ("old", 99, ">"), so the expected values show
 * which helpers replace their output and which append to it.
 */
#include "ZVTextUtil.h"

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::wstring>;
using Numbers = std::vector<unsigned long>;

TEST(zvSplit, KeepsEmptyPieces)
{
    struct Case
    {
        std::wstring text, separator;
        Pieces pieces;
    };
    // Empty text gives one empty piece, not none, and a trailing separator gives a trailing empty
    // piece. An empty separator leaves the text whole.
    Case const cases[] = {
        {L"a,,b", L",", {L"a", L"", L"b"}},    {L"", L",", {L""}},      {L"a,", L",", {L"a", L""}},
        {L"a::b::", L"::", {L"a", L"b", L""}}, {L"abc", L"", {L"abc"}},
    };
    for (Case const& c : cases) {
        // Seeded with "old", so a split that appended instead of replacing would fail.
        Pieces pieces{L"old"};
        zvSplit(pieces, c.text, c.separator);
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

TEST(zvSplit, NumbersTakeTheLeadingDigitsOfEachPiece)
{
    // An empty piece reads as 0 and "12x" as 12. Empty text gives an empty vector here, unlike the
    // string form, which gives one empty piece.
    Numbers numbers{99};
    zvSplit(numbers, L"1,,12x,7", L",");
    EXPECT_EQ(numbers, (Numbers{1, 0, 12, 7}));
    zvSplit(numbers, L"", L",");
    EXPECT_TRUE(numbers.empty());
}

TEST(zvJoin, SeparatorBetweenNeighboursOnly)
{
    std::wstring out = L"old";
    zvJoin(Pieces{L"a", L"", L"b"}, out, L", ");
    EXPECT_EQ(out, L"a, , b");
    // 4294967296 is 2^32, so this checks that the join does not cut the value to 32 bits.
    zvJoin(Numbers{4294967296UL, 0}, out, L";");
    EXPECT_EQ(out, L"4294967296;0");
    zvJoin(Pieces{}, out, L",");
    EXPECT_EQ(out, L"");
}

TEST(TextTests, CaseDigitsAndShortNames)
{
    // The wide form is expected to return exactly -1; the narrow form is only checked for being
    // negative.
    EXPECT_EQ(CompareNoCase(std::wstring(L"ABC"), std::wstring(L"abd")), -1);
    EXPECT_EQ(CompareNoCase(std::wstring(L"abc"), std::wstring(L"ABC")), 0);
    EXPECT_LT(CompareNoCase(std::string("ABC"), std::string("abd")), 0);
    EXPECT_TRUE(zvStartsWithDigit(L"9lives"));
    EXPECT_FALSE(zvStartsWithDigit(L""));
    EXPECT_FALSE(zvStartsWithDigit(L"\u0660")); // an Arabic-Indic digit is not ASCII
    EXPECT_TRUE(zvOnlyDigits(L"0123"));
    EXPECT_FALSE(zvOnlyDigits(L""));
    // A byte above 0x7F after ASCII digits makes the narrow text fail the check, just as empty
    // text does.
    EXPECT_FALSE(zvOnlyDigits(std::string("12\xB3")));
    EXPECT_TRUE(zvOnlyDigits(std::string("42")));

    struct Case
    {
        wchar_t const* name;
        bool shortName;
    };
    // A short name has at most eight characters before an optional dot and at most three after it,
    // with no blank; empty text is not a short name.
    for (Case c : {Case{L"ABCDEFGH.TXT", true}, Case{L"ABCDEFGHI", false}, Case{L"A.TEXT", false},
                   Case{L"A B.TXT", false}, Case{L"", false}, Case{L"README", true}, Case{L"ABCDEFGHI.TXT", false}})
        EXPECT_EQ(zvFileNameIs_8_3(c.name), c.shortName) << c.name;
}

TEST(zvRemoveInvalidXMLCharacters, KeepsOnlyWhatXMLAllows)
{
    std::wstring out = L">";
    // The array ends in 0. Kept: tab, LF, CR, everything up to 0xD7FF, and 0xE000 through 0xFFFD.
    // Dropped: other controls below 0x20, the surrogate 0xD800, 0xFFFE and 0x10000.
    wchar_t const text[] = {L'a', 0x1, 0x9, 0xA, 0xD, 0x1F, 0xD7FF, 0xD800, 0xE000, 0xFFFD, 0xFFFE, 0x10000, 0};
    zvRemoveInvalidXMLCharacters(text, out);
    EXPECT_EQ(out, (std::wstring{L'>', L'a', 0x9, 0xA, 0xD, 0xD7FF, 0xE000, 0xFFFD}));
    // A null source appends nothing, so the eight characters from the first call remain.
    zvRemoveInvalidXMLCharacters(nullptr, out);
    EXPECT_EQ(out.size(), 8u);
}

} // namespace
