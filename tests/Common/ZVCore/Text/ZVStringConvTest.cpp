/*
 * Checks the conversions between UTF-8 and wide text, the byte-per-character ASCII widening and
 * narrowing, and the trim and case helpers. The decoding tests pass each input in a heap block of
 * exact size and compare the wide result case by case. The encoding tests read the ZVIOBuffer back
 * as bytes, including its closing NUL. Null input, invalid and cut-off sequences, out-of-range
 * wide values, buffer growth and overflowing sizes each get their own test.
 */
#include "ZVStringConv.h"

#include "ZVIOBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The text in a heap block of exactly its size plus the NUL, so that
// AddressSanitizer catches any read beyond the terminator.
std::unique_ptr<char[]> exactCopy(std::string const& bytes)
{
    auto copy = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(copy.get(), bytes.c_str(), bytes.size() + 1);
    return copy;
}

// Reads the buffer as wide text up to its first 0 character, so the buffer must end in a wide NUL.
std::wstring decoded(ZVIOBuffer const& buffer)
{
    return std::wstring(reinterpret_cast<wchar_t const*>(buffer.data()));
}

// Takes all length() bytes, so a terminating NUL written by the encoder is part of the result.
std::string encoded(ZVIOBuffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer.data()), buffer.length());
}

} // namespace

TEST(ZVStringConv, NullAndEmptyTextsGiveEmptyStrings)
{
    EXPECT_EQ(A2Wstring(static_cast<char const*>(nullptr)), L"");
    EXPECT_EQ(W2Astring(static_cast<wchar_t const*>(nullptr)), "");
    EXPECT_EQ(A2Wstring(""), L"");
    EXPECT_EQ(A2Wstring('\0'), L"");
    EXPECT_EQ(W2Astring(L'\0'), "");
    EXPECT_EQ(ASCII2Wstring(static_cast<char const*>(nullptr)), L"");
    EXPECT_EQ(W2ASCIIstring(static_cast<wchar_t const*>(nullptr), '?'), "");
    EXPECT_EQ(W2ASCIIlocalestring(static_cast<wchar_t const*>(nullptr), '?'), "");
}

TEST(ZVStringConv, DecodesEachSequenceByItsLeadByte)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    // Covers two-, three- and four-byte sequences at the start and the end of a text, up to the
    // four-byte value 0x1F600.
    Case const cases[] = {
        {"caf\xC3\xA9", {0x63, 0x61, 0x66, 0xE9}},
        {"\xC3\xA9"
         "caf",
         {0xE9, 0x63, 0x61, 0x66}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        // Runs long enough for the eight-byte ASCII path, broken at odd places.
        {"abcdefghij\xC3\xA9klmnopqrstuvwxyz", L"abcdefghij\u00E9klmnopqrstuvwxyz"},
        {"0123456\xF0\x9F\x98\x80"
         "89abcdef",
         L"0123456\U0001F600"
         L"89abcdef"},
    };
    for (Case const& c : cases) {
        auto const text = exactCopy(c.utf8);
        EXPECT_EQ(A2Wstring(text.get()), c.wide) << c.utf8;
    }
}

// Each invalid sequence is one U+FFFD and the bytes after it keep their
// meaning: a name or a separator right behind a bad byte survives whole.
TEST(ZVStringConv, InvalidSequencesBecomeOneReplacementEachAndKeepWhatFollows)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    // Traced: a lone continuation byte, or a lead byte not followed by a fitting continuation,
    // becomes one U+FFFD, so "\xC3\x29" keeps ')'. "\xE0\x80\xAF" gives three because E0 cannot
    // take 80 (that would be overlong), which leaves 80 and AF as lone continuations. "\xED\xA0"
    // (a surrogate) and "\xF4\x90" (past U+10FFFF) fail the same way.
    Case const cases[] = {
        {"al\xFFice", L"al\uFFFDice"},
        {"R\xE9sum\xE9", L"R\uFFFDsum\uFFFD"},
        {"jdoe\xC3 Report", L"jdoe\uFFFD Report"},
        {"\xC3\x29", L"\uFFFD)"},
        {"\xE2\x82x", L"\uFFFDx"},
        {"\xF0\x9F\x98/", L"\uFFFD/"},
        {"\x80\xBF"
         "a",
         L"\uFFFD\uFFFDa"},
        // Overlong forms, surrogates and values beyond U+10FFFF.
        {"\xC0\xAFx", L"\uFFFD\uFFFDx"},
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80", L"\uFFFD\uFFFD"},
        // The limits themselves are valid.
        {"\xED\x9F\xBF\xF4\x8F\xBF\xBF", {0xD7FF, 0x10FFFF}},
        {"abcdefg\xFFhijklmnop", L"abcdefg\uFFFDhijklmnop"},
    };
    for (Case const& c : cases) {
        auto const text = exactCopy(c.utf8);
        EXPECT_EQ(A2Wstring(text.get()), c.wide) << c.utf8;
    }
}

TEST(ZVStringConv, SequenceCutShortByTheEndBecomesReplacementAndStops)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    Case const cases[] = {
        {"\xE2\x82", {0xFFFD}},
        {"\xC3", {0xFFFD}},
        {"a\xF0\x9F\x98", {L'a', 0xFFFD}},
        {"abcdefgh\xF0", L"abcdefgh\uFFFD"},
    };
    for (Case const& c : cases) {
        auto const text = exactCopy(c.utf8);
        ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
        ASSERT_EQ(UTF8ToWChar(text.get(), buffer), 0);
        // The buffer length is eight times the input bytes plus its NUL, whatever the content: 24
        // for "\xE2\x82". The decoded text ends at the replacement for the cut-off sequence.
        EXPECT_EQ(buffer.length(), 8 * (c.utf8.size() + 1));
        EXPECT_EQ(decoded(buffer), c.wide) << c.utf8;
    }
    // The single-character form decodes the same way, so a lone lead byte gives one U+FFFD.
    EXPECT_EQ(A2Wstring('\xC3'), std::wstring(1, 0xFFFD));
}

TEST(ZVStringConv, NullInputLeavesTheBufferUntouched)
{
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    // A preset length of 3 shows that null input neither clears nor resizes the buffer.
    ASSERT_EQ(buffer.SetLength(3), 0);
    EXPECT_EQ(UTF8ToWChar(nullptr, buffer), 0);
    EXPECT_EQ(WCharToUTF8(static_cast<wchar_t const*>(nullptr), buffer), 0);
    EXPECT_EQ(buffer.length(), 3u);
}

TEST(ZVStringConv, EncodesBySignedValue)
{
    struct Case
    {
        std::wstring wide;
        std::string utf8;
    };
    // Values up to 0x10FFFF take one to four bytes by range, and 0x7FF, 0x800, 0xFFFF and 0x10FFFF
    // are the edges. 0x110000 is dropped with nothing in its place. In these cases a negative
    // value becomes one byte of value + 256, so -23 gives 0xE9 and -256 gives 0.
    Case const cases[] = {
        {{0x1F600}, "\xF0\x9F\x98\x80"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xE9}, "\xC3\xA9"},
        {{0x7FF, 0x800, 0xFFFF, 0x10FFFF},
         "\xDF\xBF"
         "\xE0\xA0\x80"
         "\xEF\xBF\xBF"
         "\xF4\x8F\xBF\xBF"},
        {{L'a', 0x110000, L'b'}, "ab"},
        {{-23}, "\xE9"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(W2Astring(c.wide), c.utf8);
    // A widened byte goes back as the same byte.
    EXPECT_EQ(W2Astring(ASCII2Wstring("caf\xE9")), "caf\xE9");
    // A negative value can turn into a 0 byte, which ends the text.
    EXPECT_EQ(W2Astring(std::wstring{L'a', -256, L'b'}), "a");
}

TEST(ZVStringConv, CountedEncodingKeepsEmbeddedZeros)
{
    wchar_t const values[] = {L'A', 0, L'B'};
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    // The counted form encodes all three values, including the 0 in the middle, and then appends
    // its own NUL, giving four bytes.
    ASSERT_EQ(WCharToUTF8(values, 3, buffer), 0);
    EXPECT_EQ(encoded(buffer), std::string("A\0B\0", 4));
}

TEST(ZVStringConv, EncoderGrowsAndRestartsWhenTheTextNeedsMore)
{
    std::wstring const euros(3000, 0x20AC);
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    ASSERT_EQ(WCharToUTF8(euros.c_str(), buffer), 0);
    // 3000 euro signs take 3 bytes each: 9000 bytes plus the NUL is 9001.
    EXPECT_EQ(buffer.length(), 9001u);
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        expected += "\xE2\x82\xAC";
    expected.push_back('\0');
    EXPECT_EQ(encoded(buffer), expected);
}

// A (1, 1) buffer holds exactly what is asked for, so a write past the room
// that the encoder checked lands outside the block (AddressSanitizer).
TEST(ZVStringConv, EncoderNeverWritesPastTheCapacity)
{
    // Each text puts a four-byte sequence where the room is tight: alone, repeated, and after
    // one-, two- and three-byte sequences.
    std::vector<std::wstring> const texts = {
        {0x1F600}, {L'a', 0x1F600}, {0x1F600, 0x1F600, 0x1F600}, {L'a', L'b', 0x20AC, 0x1F600}, {0xE9, 0x1F600, L'x'},
    };
    for (std::wstring const& text : texts) {
        ZVIOBuffer buffer(1, 1);
        ASSERT_EQ(WCharToUTF8(text.c_str(), buffer), 0);
        std::string const bytes = encoded(buffer);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), '\0');
        // Decoding the bytes back must give the input, so the round trip checks the content as
        // well as the bounds.
        EXPECT_EQ(A2Wstring(bytes.c_str()), text);
    }
}

TEST(ZVStringConv, OverflowingSizesFailWithOutOfMemory)
{
    wchar_t const one[] = {L'a', 0};
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    // A count of ULONG_MAX / 2 wide characters makes the call return 3 and leave the buffer with
    // size 0.
    EXPECT_EQ(WCharToUTF8(one, ULONG_MAX / 2, buffer), 3);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ZVStringConv, NarrowAndWideASCIIUseTheClassicRules)
{
    // Widening copies each char's value, and char is signed here, so '\xE9' becomes -23 and '\x80'
    // becomes -128.
    EXPECT_EQ(ASCII2Wstring('\xE9'), std::wstring(1, -23));
    EXPECT_EQ(ASCII2Wstring(std::string("a\x80z")), (std::wstring{L'a', -128, L'z'}));
    std::wstring const mixed{0x61, 0xE9, 0x62, 0x263A, -1};
    // Narrowing keeps only 0 to 0x7F and replaces everything else, including negative values, with
    // the given character. 0x7F is the last value kept.
    EXPECT_EQ(W2ASCIIstring(mixed, '?'), "a?b??");
    EXPECT_EQ(W2ASCIIlocalestring(mixed, '?'), "a?b??");
    EXPECT_EQ(W2ASCIIstring(L'\x7F', '?'), "\x7F");
    EXPECT_EQ(W2ASCIIlocalestring(L'\x80', ' '), " ");
}

TEST(ZVStringConv, TrimsTheSevenWhitespaceCharacters)
{
    struct Case
    {
        std::string text;
        std::string left;
        std::string right;
    };
    // The whitespace set is space, tab, LF, VT, FF, CR and backspace. Each trim changes the string
    // in place and also returns it.
    Case const cases[] = {
        {"abc \r\n", "abc \r\n", "abc"},         {"\t\t", "", ""}, {"x ", "x ", "x"},
        {"\b\f\v x y\n", "x y\n", "\b\f\v x y"}, {"", "", ""},
    };
    for (Case const& c : cases) {
        std::string left = c.text;
        std::string right = c.text;
        EXPECT_EQ(TrimLeft(left), c.left);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(TrimRight(right), c.right);
        EXPECT_EQ(right, c.right);
    }
    std::wstring wide = L"--a-b--";
    // With an explicit set, only those characters are trimmed. Both calls act on the same string,
    // so the right trim works on the left-trimmed result.
    EXPECT_EQ(TrimLeft(wide, L"-"), L"a-b--");
    EXPECT_EQ(TrimRight(wide, L"-"), L"a-b");
    EXPECT_EQ(wide, L"a-b");
}

TEST(ZVStringConv, CaseChangesTouchOnlyASCIILetters)
{
    std::wstring wide{L'A', L'b', L'Z', 0xC9, 0x410};
    std::wstring const lowered{L'a', L'b', L'z', 0xC9, 0x410};
    std::wstring copy = wide;
    // ToLower returns the string it changed. Only A to Z change, so 0xC9 and 0x410 stay as they
    // are.
    EXPECT_EQ(&ToLower(wide), &wide);
    EXPECT_EQ(wide, lowered);
    EXPECT_EQ(ToLowerADS(copy), lowered);

    std::string narrow = "MiXeD\xC9";
    EXPECT_EQ(ToLower(narrow), "mixed\xC9");
    EXPECT_EQ(ToUpper(narrow), "MIXED\xC9");
    EXPECT_EQ(narrow, "MIXED\xC9");
}

TEST(ZVStringConv, StringFormsStopAtAnEmbeddedNul)
{
    // The std::string and std::wstring forms read only up to the first NUL, so "ab\0cd" converts
    // as "ab".
    EXPECT_EQ(A2Wstring(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(W2Astring(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(A2Wstring('a'), L"a");
    EXPECT_EQ(W2Astring(wchar_t(0xE9)), "\xC3\xA9");
}
