/*
 * Tests text helpers: comparison that ignores case, reading a leading number that must fit a long,
 * reading three colour bytes from comma-separated text, and URI decoding. The decoding tests cover
 * both a zvCAutoPtr block in Mac Roman and a wide string, including the exceptions and traces on
 * failure. The last test shows that each zvAllocate on a zvCAutoPtr hands back a zero-filled
 * block.
 */
#include "zvTextUtils.h"
#include "MacUtilTestSupport.h"
#include "zvCAutoPtr.h"
#include "zvCException.h"

#include <climits>

namespace {

// Bytes are compared after upper-casing, and the result is reduced to -1, 0 or 1. A string that is
// a prefix of the other sorts first.
TEST(zvCompareNoCase, UpperCasesBytesAndSortsAPrefixFirst)
{
    struct
    {
        char const* a;
        char const* b;
        int expected;
    } const cases[] = {
        {"abc", "ABD", -1}, {"ab", "ABC", -1}, {"AbC", "aBc", 0}, {"ABD", "abc", 1},
        {"abc", "ab", 1},   {"", "", 0},       {"", "a", -1},     {"a", "_", -1}, // upper-cased: 'A' sorts before '_'
    };
    for (auto const& c : cases)
        EXPECT_EQ(zvCompareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// Leading spaces and tabs are skipped and one sign is accepted; reading stops at the first
// non-digit. Text that overflows long yields 0, not LONG_MAX or LONG_MIN.
TEST(zvLeadingNumber, ReadsTheNumberATextStartsWithAndZeroForNone)
{
    struct
    {
        char const* text;
        long expected;
    } const cases[] = {
        {"42", 42},
        {"42abc", 42},
        {" \t-7,8", -7},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"x42", 0},
        {"9223372036854775807", LONG_MAX},
        {"-9223372036854775808", LONG_MIN},
        {"9223372036854775808", 0}, // beyond long's range: no number
        {"-9223372036854775809", 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(zvLeadingNumber(c.text), c.expected) << c.text;
}

// Each number keeps its low byte: 300 becomes 300 - 256 = 44 and -1 becomes 255. The 9s set up at
// the start never survive, so every component is written in each case.
TEST(zvRGBFromString, ReadsUpToThreeNumbersKeepingTheirLowBytes)
{
    struct
    {
        char const* text;
        int red, green, blue;
    } const cases[] = {
        {"10,20,300", 10, 20, 44}, {"10,20", 10, 0, 0},  {",20,30", 0, 0, 0}, {"255", 0, 0, 0},
        {"1,2,3,4", 1, 2, 3},      {"-1,x,", 255, 0, 0}, {"", 0, 0, 0},
    };
    for (auto const& c : cases) {
        std::string text = c.text;
        ZVRGBColorT color{9, 9, 9};
        zvRGBFromString(text, color);
        EXPECT_EQ(color.red, c.red) << c.text;
        EXPECT_EQ(color.green, c.green) << c.text;
        EXPECT_EQ(color.blue, c.blue) << c.text;
    }
}

// Returns the thrown code and copies the message, or 0 with the message untouched when decoding
// succeeds.
int decodeErrorCode(char const* uri, std::string& message)
{
    zvCAutoPtr out;
    try {
        zvDecodeURICString(uri, out);
    } catch (zvCException& e) {
        message = e.zvGetErrorMessage();
        return e.zvGetErrorCode();
    }
    return 0;
}

// %C3%A9 is é in UTF-8 and becomes one Mac Roman byte. An empty source leaves the block
// unallocated.
TEST(zvDecodeURICString, DecodesIntoAClearedMacRomanBlock)
{
    zvCAutoPtr out;
    zvDecodeURICString("a%20b%2Fc%C3%A9", out);
    ASSERT_NE(out.zvGet(), nullptr);
    EXPECT_STREQ(out.zvGet(), "a b/c\x8E"); // é in Mac Roman

    zvCAutoPtr empty;
    zvDecodeURICString("", empty);
    EXPECT_EQ(empty.zvGet(), nullptr);
}

// All three failures give -50, told apart by their messages: a null source, a lone 0xFF byte that
// is not UTF-8, and an escape that is not hexadecimal.
TEST(zvDecodeURICString, ThrowsForNullAndUndecodableText)
{
    std::string message;
    EXPECT_EQ(decodeErrorCode(nullptr, message), -50);
    EXPECT_EQ(message, "zvDecodeURICString: source URI is NULL.");
    EXPECT_EQ(decodeErrorCode("\xff", message), -50);
    EXPECT_EQ(message, "zvDecodeURICString: Can't create Encoded URI CFString.");
    EXPECT_EQ(decodeErrorCode("100%zz", message), -50);
    EXPECT_EQ(message, "zvDecodeURICString: Can't create Decoded URI CFString.");
}

class zvUnescapeURIPartTest : public zvtest::MacTraceTest
{
};

// Escaped UTF-8 is decoded into a wide string. Empty input clears the output, while on failure the
// output keeps its old text. Each failure leaves its own trace line.
TEST_F(zvUnescapeURIPartTest, DecodesToWideTextAndTracesEachFailure)
{
    std::wstring out = L"stale";
    EXPECT_TRUE(zvUnescapeURIPart(std::string("Caf%C3%A9%20%E2%82%AC"), out));
    EXPECT_EQ(out, L"Caf\u00e9 \u20ac");

    EXPECT_TRUE(zvUnescapeURIPart("", out));
    EXPECT_EQ(out, L"");

    out = L"kept";
    EXPECT_FALSE(zvUnescapeURIPart(static_cast<char const*>(nullptr), out));
    EXPECT_EQ(out, L"kept");
    EXPECT_FALSE(zvUnescapeURIPart("\xc3", out));
    EXPECT_FALSE(zvUnescapeURIPart("%C3", out)); // a cut UTF-8 sequence
    EXPECT_TRUE(traced("[zvUnescapeURIPart] szEscapedURIPart is NULL."));
    EXPECT_TRUE(traced("[zvUnescapeURIPart] arefEscapedURIPart is NULL."));
    EXPECT_TRUE(traced("[zvUnescapeURIPart] arefUnescapedURIPart is NULL."));
}

// A second allocation does not keep the old contents: after 'x' was written, all 32 new bytes are
// zero.
TEST(zvCAutoPtr, EachAllocationReplacesTheBlockWithAClearedOne)
{
    zvCAutoPtr block;
    EXPECT_EQ(block.zvGet(), nullptr);
    block.zvAllocate(16);
    ASSERT_NE(block.zvGet(), nullptr);
    block.zvGet()[0] = 'x';
    block.zvAllocate(32);
    ASSERT_NE(block.zvGet(), nullptr);
    EXPECT_EQ(std::string(block.zvGet(), 32), std::string(32, '\0'));
}

} // namespace
