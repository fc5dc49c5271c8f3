/*
 * Tests two wire-text helpers: header field names compare by case-folded bytes, and decimal
 * lengths are read strictly up to an inclusive limit. Every row of the comparison table is checked
 * in both orders, and every length row starts from a sentinel, so that a rejected read is seen to
 * leave its output alone.
 */
#include "ZVWireText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

// Reduces any comparison result to -1, 0 or 1 (7 gives 1, -3 gives -1), so the tests hold whatever
// magnitude zvCompareFieldNames returns.
int signOf(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

TEST(ZVWireText, FieldNamesOrderAsCaseFoldedBytes)
{
    struct Case
    {
        std::string_view a;
        std::string_view b;
        int sign;
    };
    Case const cases[] = {
        {.a = "Content-Length", .b = "content-length", .sign = 0},
        {.a = "ACCEPT", .b = "accept", .sign = 0},
        {.a = "Accept", .b = "Accept-Encoding", .sign = -1},
        {.a = "server", .b = "Content-Type", .sign = 1},
        // '_' lies between the upper- and lower-case letters: folding first
        // puts it before every letter.
        {.a = "A_", .b = "AZ", .sign = -1},
        // Bytes above ASCII do not fold and compare unsigned.
        {.a = "\xc3\x84", .b = "\xc3\xa4", .sign = -1},
        {.a = "", .b = "x", .sign = -1},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(signOf(zvCompareFieldNames(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so the ordering is antisymmetric for every
        // row.
        EXPECT_EQ(signOf(zvCompareFieldNames(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
        // The equality helper must agree with the comparison being zero, including for the
        // case-only differences.
        EXPECT_EQ(zvSameFieldName(c.a, c.b), c.sign == 0) << c.a << " vs " << c.b;
    }
}

TEST(ZVWireText, DecimalLengthsAreReadStrictlyWithinTheirLimit)
{
    constexpr std::uint64_t kMax = UINT64_MAX;
    struct Case
    {
        std::string_view text;
        std::uint64_t limit;
        bool accepted;
        std::uint64_t value;
    };
    // The limit is inclusive ("0000000000016" reads as 16 under limit 16, and leading zeros are
    // allowed), one past UINT64_MAX is refused rather than wrapped, and signs, spaces, exponents,
    // trailing letters and empty text are all rejected.
    Case const cases[] = {
        {.text = "0", .limit = kMax, .accepted = true, .value = 0},
        {.text = "0000000000016", .limit = 16, .accepted = true, .value = 16},
        {.text = "18446744073709551615", .limit = kMax, .accepted = true, .value = kMax},
        {.text = "18446744073709551616", .limit = kMax, .accepted = false, .value = 0},
        {.text = "99999999999999999999", .limit = kMax, .accepted = false, .value = 0},
        {.text = "17", .limit = 16, .accepted = false, .value = 0},
        {.text = "9", .limit = 5, .accepted = false, .value = 0},
        {.text = "-1", .limit = kMax, .accepted = false, .value = 0},
        {.text = "+1", .limit = kMax, .accepted = false, .value = 0},
        {.text = "12abc", .limit = kMax, .accepted = false, .value = 0},
        {.text = " 12", .limit = kMax, .accepted = false, .value = 0},
        {.text = "1e3", .limit = kMax, .accepted = false, .value = 0},
        {.text = "", .limit = kMax, .accepted = false, .value = 0},
    };
    for (Case const& c : cases) {
        // 4242 is a sentinel: a rejected text must leave length exactly as it was.
        std::uint64_t length = 4242;
        EXPECT_EQ(zvReadDecimalLength(c.text, c.limit, length), c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(length, c.accepted ? c.value : 4242u) << "'" << c.text << "'";
    }
}
