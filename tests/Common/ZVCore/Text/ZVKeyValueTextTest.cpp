/*
 * Checks parsing of key=value text into a ZVKeyValueMap. Lines split at any run of CR and LF, keys
 * and values are trimmed, the split happens at the first '=' only, lines without '=' are skipped,
 * and later lines overwrite earlier lines and entries already in the map. Keys that differ only in
 * case stay apart. The tests also check which pairs survive being written and read back, and that
 * a missing file fails without touching the map.
 */
#include "ZVKeyValueText.h"

#include <gtest/gtest.h>

TEST(ZVKeyValueText, ParsesLinesSplitByRunsOfLineBreaks)
{
    ZVKeyValueMap values;
    zvParseKeyValueText("A=1\r\n\nB = x = y  \n   \n no equals \n  K  =   \nC=3", values);
    ZVKeyValueMap const expected{{"A", "1"}, {"B", "x = y"}, {"K", ""}, {"C", "3"}};
    EXPECT_EQ(values, expected);
}

TEST(ZVKeyValueText, LaterLineWinsAndKeysAreCaseSensitive)
{
    ZVKeyValueMap values{{"a", "old"}};
    zvParseKeyValueText("a=1\nA=2\na=3", values);
    EXPECT_EQ(values.at("a"), "3");
    EXPECT_EQ(values.at("A"), "2");
}

TEST(ZVKeyValueText, OnlyPairsWithoutBreaksOrKeyEqualsRoundTrip)
{
    EXPECT_TRUE(zvKeyValueRoundTrips("Logo File Name", "a = b"));
    EXPECT_FALSE(zvKeyValueRoundTrips("a=b", "x"));
    EXPECT_FALSE(zvKeyValueRoundTrips("k", "line\nInjected = 1"));
    EXPECT_FALSE(zvKeyValueRoundTrips("k", "cr\r"));
}

TEST(ZVKeyValueText, MissingFileIsReportedAndLeavesValues)
{
    ZVKeyValueMap values{{"x", "1"}};
    EXPECT_FALSE(zvReadKeyValueFile("/nonexistent/zv/prefs", values));
    EXPECT_EQ(values.size(), 1u);
}
