#include "ZVTimeUtil.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// "#" in the pattern stands for any decimal digit.
bool matches(std::wstring const& text, std::wstring const& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == L'#' ? (text[i] < L'0' || text[i] > L'9') : text[i] != pattern[i])
            return false;
    return true;
}

TEST(convertGMTTimestamp, ReadsUTCWhateverTheLocalZone)
{
    // Fixed offsets, and a zone with summer time whose rule is far from the
    // test dates' and today's changes only in the rare hour of a change.
    for (char const* zone : {"UTC0", "JST-9", "XST+5:30", "EST5EDT,M3.2.0,M11.1.0"}) {
        zvtest::ScopedTimeZone const in(zone);
        long time = -1;
        EXPECT_EQ(convertGMTTimestamp("2020-01-02 03:04:05", time), 0) << zone;
        EXPECT_EQ(time, 1577934245L) << zone;
        EXPECT_EQ(convertGMTTimestamp("2021-07-01 12:00:00", time), 0) << zone;
        EXPECT_EQ(time, 1625140800L) << zone;
    }
}

TEST(convertGMTTimestamp, MalformedAndEmptyTexts)
{
    zvtest::ScopedTimeZone const in("UTC0");
    long time = 99;
    // Blanks before a number and text after the seconds are read past.
    EXPECT_EQ(convertGMTTimestamp(" 2020-01-02\t03: 04:+05 UTC", time), 0);
    EXPECT_EQ(time, 1577934245L);
    time = 99;
    EXPECT_EQ(convertGMTTimestamp("2020-01-02 03:04", time), 5);
    EXPECT_EQ(time, 99);
    EXPECT_EQ(convertGMTTimestamp("2020-01-02 03:04:4294967301", time), 5) << "2^32 + 5 seconds, not 5";
    EXPECT_EQ(convertGMTTimestamp("2020-01-02 03-04:05", time), 5);
    EXPECT_EQ(time, 99);
    EXPECT_EQ(convertGMTTimestamp("-2147483648-1-1 0:0:0", time), 5);
    EXPECT_EQ(convertGMTTimestamp("", time), 0);
    EXPECT_EQ(time, 0);
    time = 99;
    EXPECT_EQ(convertGMTTimestamp(nullptr, time), 0);
    EXPECT_EQ(time, 0);
}

TEST(TimeStamps, LocalTimeInBothForms)
{
    zvtest::ScopedTimeZone const in("JST-9");
    std::wstring text;
    zvLongTimeToTimeStampStr(1577934245L, text);
    EXPECT_EQ(text, L"2020-01-02 12:04:05");
    zvLongTimeToODBCTimeStampStr(1577934245L, text);
    EXPECT_EQ(text, L"{ts '2020-01-02 12:04:05'}");

    long stored = 0;
    long const before = static_cast<long>(std::time(nullptr));
    long const now = zvGetTimeStamp(&text, &stored, true);
    EXPECT_GE(now, before);
    EXPECT_EQ(stored, now);
    EXPECT_TRUE(matches(text, L"{ts '####-##-## ##:##:##'}")) << text;
    EXPECT_GE(zvGetTimeStamp(nullptr, nullptr, false), now);
}

} // namespace
