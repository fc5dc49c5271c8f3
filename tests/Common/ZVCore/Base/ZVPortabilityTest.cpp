/*
 * Tests the shims that give this platform the Windows C runtime names: case-insensitive wide
 * comparisons, the bounded copy and concatenation functions, and the reentrant time conversions
 * with asctime_s. Each bounded function reports failure through a return code, and where errno is
 * checked it holds that same code. The tests pin down what every kind of failure leaves in the
 * destination. Where the C library has an equivalent (localtime_r, asctime_r), its output is the
 * expected value.
 */
#include "ZVPortability.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

TEST(ZVPortability, CaseInsensitiveComparisonsLowerOnlyASCII)
{
    struct Case
    {
        wchar_t const* a;
        wchar_t const* b;
        int full;
        unsigned long n;
        int partial;
    };
    Case const cases[] = {
        {L"ABC", L"abd", -1, 2, 0},
        {L"abc", L"ABC", 0, 10, 0},
        {L"abD", L"ABC", 1, 3, 1},
        {L"ab", L"abc", -1, 3, -1},
        {L"x", L"y", -1, 0, 0},
        {L"\u00C9", L"\u00E9", -1, 1, -1},
        {L"\U0001F600", L"\U0001F600", 0, 1, 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(wcsicmp(c.a, c.b), c.full) << c.a << " " << c.b;
        EXPECT_EQ(_wcsicmp(c.a, c.b), c.full);
        EXPECT_EQ(wcsnicmp(c.a, c.b, c.n), c.partial) << c.a << " " << c.b << " " << c.n;
        EXPECT_EQ(_wcsnicmp(c.a, c.b, c.n), c.partial);
    }
}

TEST(ZVPortability, WcsdupIsTheCLibraryCopy)
{
    wchar_t* copy = wcsdup(L"abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"abc");
    // The copy is released with free, so wcsdup must allocate the way the C library's does.
    std::free(copy);
}

TEST(ZVPortability, CopyFitsOrEmptiesTheDestination)
{
    struct Case
    {
        unsigned long size;
        char const* src;
        int result;
        char const* after;
    };
    // The size counts the terminating NUL. "abc" fits in 4 but fails with 34 in 3, and a null
    // source fails with 22. Both failures replace the 'z' fill with an empty string. Size 1 with
    // "" copies only the NUL.
    Case const cases[] = {
        {4, "abc", 0, "abc"},
        {3, "abc", 34, ""},
        {4, nullptr, 22, ""},
        {1, "", 0, ""},
    };
    for (Case const& c : cases) {
        char buf[8] = "zzzzzzz";
        errno = 0;
        EXPECT_EQ(strcpy_s(buf, c.size, c.src), c.result) << c.size;
        EXPECT_EQ(errno, c.result);
        EXPECT_STREQ(buf, c.after);
    }
    char buf[4] = "zzz";
    // With no destination, or a size of 0, there is nowhere to write even the NUL, so buf keeps
    // its "zzz".
    EXPECT_EQ(strcpy_s(nullptr, 4, "a"), 22);
    EXPECT_EQ(strcpy_s(buf, 0, "a"), 22);
    EXPECT_STREQ(buf, "zzz");
}

TEST(ZVPortability, CountedCopyTakesAtMostMax)
{
    char buf[8] = "zzzzzzz";
    // At most the count's characters are taken, plus a NUL. A count of 3 needs 4 bytes and fits. A
    // count of 4 needs 5, so the call fails and empties the destination.
    EXPECT_EQ(strncpy_s(buf, 4, "abcdef", 3), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(strncpy_s(buf, 4, "abcdef", 4), 34);
    EXPECT_STREQ(buf, "");

    wchar_t wide[8] = L"zzzzzzz";
    EXPECT_EQ(wcsncpy_s(wide, 8, L"abcdef", 2), 0);
    EXPECT_STREQ(wide, L"ab");
    EXPECT_EQ(wcscpy_s(wide, 8, L"1234567"), 0);
    EXPECT_STREQ(wide, L"1234567");
    // "1234567" needs 8 wide elements with its NUL, so a size of 8 fits and 7 fails.
    EXPECT_EQ(wcscpy_s(wide, 7, L"1234567"), 34);
    EXPECT_STREQ(wide, L"");
}

TEST(ZVPortability, OverlappingOrAdjacentAreasAreRefused)
{
    struct Case
    {
        int dstOffset;
        int srcOffset;
        unsigned long size;
        int result;
    };
    // buf holds "ab\0d\0": offsets 0 "ab", 3 "d".
    Case const cases[] = {
        {0, 1, 8, 22}, // the NUL would land on the source's first character
        {0, 3, 8, 0},  // "d" lies beyond the copy and its NUL
        {1, 0, 7, 22}, // "ab" runs into the destination
        {2, 0, 6, 22}, // the source's own NUL is the destination's first element
        {3, 0, 5, 0},  // "ab" ends before the destination starts
        {0, 0, 8, 22}, // the same area
    };
    for (Case const& c : cases) {
        // buf is rebuilt for every case because a copy that is allowed overwrites it.
        char buf[8] = {'a', 'b', '\0', 'd', '\0', 'z', 'z', '\0'};
        EXPECT_EQ(strcpy_s(buf + c.dstOffset, c.size, buf + c.srcOffset), c.result)
            << c.dstOffset << " " << c.srcOffset;
    }
}

TEST(ZVPortability, ConcatenationFitsOrLeavesTheDestination)
{
    char buf[8] = "ab";
    EXPECT_EQ(strcat_s(buf, 4, "c"), 0);
    EXPECT_STREQ(buf, "abc");
    errno = 0;
    // "abc" plus "d" needs 5 bytes, one more than the 4 given. The call fails, but the text
    // already there is kept.
    EXPECT_EQ(strcat_s(buf, 4, "d"), 34);
    EXPECT_EQ(errno, 34);
    EXPECT_STREQ(buf, "abc");
    // A null source also fails, and unlike the overflow it empties the destination.
    EXPECT_EQ(strcat_s(buf, 8, nullptr), 22);
    EXPECT_STREQ(buf, "");
    char self[8] = "ab";
    // Appending a string to itself is an overlap. It is refused and "ab" stays.
    EXPECT_EQ(strcat_s(self, 8, self), 22);
    EXPECT_STREQ(self, "ab");

    wchar_t wide[6] = L"ab";
    EXPECT_EQ(wcscat_s(wide, 6, L"cde"), 0);
    EXPECT_STREQ(wide, L"abcde");
    // "abcde" and its NUL fill all 6 elements, so one more character does not fit.
    EXPECT_EQ(wcscat_s(wide, 6, L"f"), 34);
    EXPECT_STREQ(wide, L"abcde");
}

// Exact-size blocks without a NUL: looking for the end must stop at size.
TEST(ZVPortability, ConcatenationToAnUnterminatedDestinationIsRefused)
{
    auto narrow = std::make_unique<char[]>(4);
    std::memcpy(narrow.get(), "abcd", 4);
    errno = 0;
    EXPECT_EQ(strcat_s(narrow.get(), 4, "x"), 22);
    EXPECT_EQ(errno, 22);
    // Both blocks are compared by length rather than as strings, since neither has a terminator.
    EXPECT_EQ(std::string(narrow.get(), 4), "abcd");

    auto wide = std::make_unique<wchar_t[]>(3);
    std::wmemcpy(wide.get(), L"abc", 3);
    EXPECT_EQ(wcscat_s(wide.get(), 3, L"x"), 22);
    EXPECT_EQ(std::wstring(wide.get(), 3), L"abc");
}

namespace {

// Converts time zero in UTC, giving 1 January 1970. The EXPECT inside marks a failed conversion
// against whichever test calls this.
std::tm epoch()
{
    std::tm t{};
    long const zero = 0;
    EXPECT_EQ(gmtime_s(&t, &zero), 0);
    return t;
}

} // namespace

TEST(ZVPortability, TimeFunctionsWrapTheReentrantForms)
{
    std::tm const t = epoch();
    EXPECT_EQ(t.tm_year, 70);
    EXPECT_EQ(t.tm_mday, 1);

    long const now = 1700000000;
    std::tm local{};
    std::tm expected{};
    ASSERT_NE(localtime_r(&now, &expected), nullptr);
    EXPECT_EQ(localtime_s(&local, &now), 0);
    // Only the hour is compared, and it is compared with localtime_r for the same instant, so the
    // check holds in any time zone.
    EXPECT_EQ(local.tm_hour, expected.tm_hour);
    EXPECT_EQ(gmtime_s(nullptr, &now), 22);
    EXPECT_EQ(localtime_s(&local, nullptr), 22);
}

TEST(ZVPortability, AsctimeWritesTheStandardText)
{
    std::tm const t = epoch();
    auto buf = std::make_unique<char[]>(26);
    EXPECT_EQ(asctime_s(buf.get(), 26, &t), 0);
    // The text fills the 26 bytes exactly: 24 characters, the newline and the NUL.
    EXPECT_STREQ(buf.get(), "Thu Jan  1 00:00:00 1970\n");

    std::tm late = t;
    // A four-digit year such as 9999 still fits exactly.
    late.tm_year = 9999 - 1900;
    EXPECT_EQ(asctime_s(buf.get(), 26, &late), 0);
    EXPECT_STREQ(buf.get(), "Thu Jan  1 00:00:00 9999\n");
}

// Every day and month name, the padded day (0, one and two digits), a leap
// second and the widest year, byte for byte as the C library writes them.
TEST(ZVPortability, AsctimeMatchesTheCLibraryOverItsFields)
{
    for (int i = 0; i < 12; ++i) {
        std::tm t = epoch();
        t.tm_mon = i;
        t.tm_wday = i % 7;
        // Over the 12 months, tm_wday covers all seven days. The day comes out as 0 for i = 0, 1
        // for i = 1 and 10 for i = 4, giving no, one and two digits. Only i = 11 uses second 60
        // and year 9999.
        t.tm_mday = i * 3 - 2 < 0 ? 0 : i * 3 - 2;
        t.tm_hour = 23 - i;
        t.tm_min = i * 5;
        t.tm_sec = i == 11 ? 60 : i;
        t.tm_year = i == 11 ? 9999 - 1900 : i * 10;
        // asctime_r takes no size, so the expected text gets room to spare.
        char expected[64];
        ASSERT_NE(asctime_r(&t, expected), nullptr);
        char buf[26];
        EXPECT_EQ(asctime_s(buf, sizeof buf, &t), 0) << expected;
        EXPECT_STREQ(buf, expected);
    }
}

TEST(ZVPortability, AsctimeRefusesWhatDoesNotFitOrIsOutOfRange)
{
    std::tm const good = epoch();
    // Copies the epoch and changes one field through a pointer to member, so each row breaks
    // exactly one rule.
    auto const with = [&good](int std::tm::*field, int value) {
        std::tm t = good;
        t.*field = value;
        return t;
    };
    struct Case
    {
        std::tm t;
        unsigned long size;
        char const* why;
    };
    // Every row must fail with 22 and still write an empty string over the 'z' put there first.
    Case const cases[] = {
        {good, 25, "size below 26"},
        {with(&std::tm::tm_mon, 12), 26, "month 12"},
        {with(&std::tm::tm_sec, -1), 26, "negative seconds"},
        {with(&std::tm::tm_hour, 24), 26, "hour 24"},
        {with(&std::tm::tm_yday, 366), 26, "day of year 366"},
        {with(&std::tm::tm_year, 10000 - 1900), 26, "year 10000 is one character longer"},
    };
    for (Case const& c : cases) {
        auto buf = std::make_unique<char[]>(c.size);
        buf[0] = 'z';
        errno = 0;
        EXPECT_EQ(asctime_s(buf.get(), c.size, &c.t), 22) << c.why;
        EXPECT_EQ(errno, 22) << c.why;
        EXPECT_EQ(buf[0], '\0') << c.why;
    }
    char untouched[26] = "z";
    // With size 0 nothing may be written, so the 'z' survives. A missing time with a real buffer
    // still empties that buffer.
    EXPECT_EQ(asctime_s(untouched, 0, &good), 22);
    EXPECT_EQ(untouched[0], 'z');
    EXPECT_EQ(asctime_s(nullptr, 26, &good), 22);
    EXPECT_EQ(asctime_s(untouched, 26, nullptr), 22);
    EXPECT_EQ(untouched[0], '\0');
}
