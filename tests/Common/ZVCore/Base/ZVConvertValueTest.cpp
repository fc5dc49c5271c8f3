/*
 * Tests zvConvertValue, which parses wide or narrow text into integers, doubles and flags, and
 * zvCompareCStrsAsULong. The return value says whether the whole text converted, while the target
 * still takes whatever prefix parsed. Null or empty text leaves the target untouched, and narrow
 * integer targets keep only their low bits. A separate prefix form reports where parsing stopped.
 */
#include "ZVConvertValue.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(zvConvertValue, WholeTextDecidesTheResultButThePrefixIsStored)
{
    int value = -1;
    // The trailing x makes the call fail, yet value still takes the 12 parsed before it.
    EXPECT_FALSE(zvConvertValue(L"12x", value));
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(zvConvertValue("-34", value));
    EXPECT_EQ(value, -34);
    for (wchar_t const* untouched : {static_cast<wchar_t const*>(nullptr), L""}) {
        value = 99;
        EXPECT_FALSE(zvConvertValue(untouched, value));
        EXPECT_EQ(value, 99);
    }
}

TEST(zvConvertValue, NarrowTargetsKeepLowBitsAndRangeErrorsFail)
{
    unsigned short u16 = 1;
    // 65536 is 2^16, so an unsigned short keeps 0 and still succeeds; likewise 32768 wraps to
    // -32768 and 2^32+1 keeps 1.
    EXPECT_TRUE(zvConvertValue(L"65536", u16));
    EXPECT_EQ(u16, 0);
    short s16 = 0;
    EXPECT_TRUE(zvConvertValue(L"32768", s16));
    EXPECT_EQ(s16, -32768);
    unsigned int u32 = 0;
    EXPECT_TRUE(zvConvertValue(L"4294967297", u32));
    EXPECT_EQ(u32, 1u);
    long long big = 0;
    // One past LLONG_MAX fails, but the target is still left at LLONG_MAX.
    EXPECT_FALSE(zvConvertValue(L"9223372036854775808", big));
    EXPECT_EQ(big, LLONG_MAX);
    unsigned long long hex = 0;
    EXPECT_TRUE(zvConvertValue(L"ff", hex, 16));
    EXPECT_EQ(hex, 255u);
    double real = 0;
    EXPECT_TRUE(zvConvertValue(L"2.5e3", real));
    EXPECT_EQ(real, 2500.0);
    unsigned long u = 0;
    EXPECT_FALSE(zvConvertValue("18446744073709551616", u));
}

TEST(zvConvertValue, Flags)
{
    struct Case
    {
        wchar_t const* text;
        bool result;
        bool value;
    };
    // Value starts true, so the failing cases only show that it was not set to false.
    for (Case c : {Case{L"TRUE", true, true}, Case{L"1", true, true}, Case{L"False", true, false},
                   Case{L"0", true, false}, Case{L"yes", false, true}, Case{L"01", false, true}}) {
        bool value = true;
        EXPECT_EQ(zvConvertValue(c.text, value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(zvConvertValue, PrefixFormReportsWhereItStopped)
{
    char* end = nullptr;
    unsigned long value = 0;
    char const text[] = "0x1Fzz";
    // This form succeeds on a prefix: "0x1F" gives 31 and end points at the first z, four
    // characters in.
    EXPECT_TRUE(zvConvertValue(text, &end, value, 16));
    EXPECT_EQ(value, 31u);
    EXPECT_EQ(end, text + 4);
    EXPECT_FALSE(zvConvertValue("zz", &end, value, 10));
    EXPECT_TRUE(zvConvertValue("7", nullptr, value, 10));
    EXPECT_EQ(value, 7u);
}

TEST(zvCompareCStrsAsULong, EqualOnlyWhenBothConvertFully)
{
    EXPECT_TRUE(zvCompareCStrsAsULong("007", "7"));
    EXPECT_FALSE(zvCompareCStrsAsULong("7", "7x"));
    EXPECT_FALSE(zvCompareCStrsAsULong(nullptr, "7"));
    // Two empty strings convert to nothing, so they are not equal.
    EXPECT_FALSE(zvCompareCStrsAsULong("", ""));
}

} // namespace
