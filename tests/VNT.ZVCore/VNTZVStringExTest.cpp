/*
 * Checks the string helpers as the transport's own code sees them: in-place trimming, UTF-8
 * conversion both ways, and the narrowing and widening that depend on a locale. Conversion is
 * checked for each UTF-8 sequence length, for bad input, for values beyond the last code point,
 * for null input and for a text long enough to grow the output buffer. Byte-to-wide conversion is
 * checked with a temporary global Latin-1 locale, which shows which helpers follow the global
 * locale and which keep the classic one.
 */
#include "VNTZVStringEx.h"
#include "VNTResultCodes.h"
#include "VNTUTF8Helpers.h"

#include "ZVIOBuffer.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

// Inside the namespace, so that its functions hide the core's of the same
// names, as they do for the transport's own code.
namespace VNTZVCore {
namespace {

// A single-byte Latin-1 facet: every byte is the code point of its value,
// so a global locale that carries it differs visibly from the classic one.
class Latin1Facet : public std::ctype<wchar_t>
{
protected:
    // Each byte becomes the unsigned value of that byte, so 0xE9 widens to 0xE9 and not to a
    // negative number.
    char const* do_widen(char const* first, char const* last, wchar_t* out) const override
    {
        for (; first != last; ++first)
            *out++ = static_cast<unsigned char>(*first);
        return last;
    }

    wchar_t const* do_narrow(wchar_t const* first, wchar_t const* last, char dflt, char* out) const override
    {
        for (; first != last; ++first)
            *out++ = *first >= 0 && *first <= 0xFF ? static_cast<char>(*first) : dflt;
        return last;
    }
};

class GlobalLatin1Locale
{
public:
    // std::locale::global returns the locale it replaces, and the test saves that locale so the
    // destructor can put it back; the new locale takes ownership of the facet.
    GlobalLatin1Locale() : saved_(std::locale::global(std::locale(std::locale::classic(), new Latin1Facet))) {}
    ~GlobalLatin1Locale() { std::locale::global(saved_); }
    // Copying is deleted so the saved locale is restored only once.
    GlobalLatin1Locale(GlobalLatin1Locale const&) = delete;
    GlobalLatin1Locale& operator=(GlobalLatin1Locale const&) = delete;

private:
    std::locale saved_;
};

// The wide form lists the code points of the four characters, one for each UTF-8 sequence length
// from one to four bytes.
std::string const kFourSizes = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
std::wstring const kFourSizesWide = {0x61, 0xE9, 0x20AC, 0x1F600};

TEST(VNTZVStringEx, NarrowTrimsTakeTheSevenWhiteSpaceCharacters)
{
    struct Case
    {
        std::string text;
        std::string left;
        std::string right;
    };
    Case const cases[] = {
        {.text = "\b\tabc", .left = "abc", .right = "\b\tabc"},
        {.text = "   ", .left = "", .right = ""},
        {.text = "", .left = "", .right = ""},
        {.text = "\n\t\v\b\r\f x y\n\t\v\b\r\f ", .left = "x y\n\t\v\b\r\f ", .right = "\n\t\v\b\r\f x y"},
        {.text = "\x01x\xA0", .left = "\x01x\xA0", .right = "\x01x\xA0"},
    };
    for (Case const& c : cases) {
        std::string left = c.text;
        std::string right = c.text;
        // Each trim changes its argument in place and also returns the result, so both are
        // checked.
        EXPECT_EQ(TrimLeft(left), c.left) << c.text;
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(TrimRight(right), c.right) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
}

TEST(VNTZVStringEx, WideTrimsTakeTheGivenSet)
{
    std::wstring left = L"--=a-b=-";
    std::wstring right = left;
    std::wstring only = L"=-=";
    EXPECT_EQ(TrimLeft(left, L"-="), L"a-b=-");
    EXPECT_EQ(TrimRight(right, L"-="), L"--=a-b");
    // A string made only of set characters trims to empty.
    EXPECT_EQ(TrimRight(only, L"-="), L"");
    EXPECT_EQ(left, L"a-b=-");
    EXPECT_EQ(right, L"--=a-b");
}

TEST(VNTZVStringEx, UTF8ConvertsBothWaysForEverySequenceLength)
{
    EXPECT_EQ(A2Wstring(kFourSizes), kFourSizesWide);
    // Dropping the one-byte character checks that the text can start with a longer sequence.
    EXPECT_EQ(A2Wstring(kFourSizes.substr(1)), kFourSizesWide.substr(1));
    EXPECT_EQ(W2Astring(kFourSizesWide), kFourSizes);
    EXPECT_EQ(W2Astring(kFourSizesWide.c_str()), kFourSizes);
    EXPECT_EQ(A2Wstring('q'), L"q");
    EXPECT_EQ(W2Astring(wchar_t(0x20AC)), "\xE2\x82\xAC");
}

TEST(VNTZVStringEx, InvalidUTF8BecomesTheReplacementCharacter)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    Case const cases[] = {
        {"\xFF", {0xFFFD}},
        {"\xC3x", {0xFFFD, L'x'}},
        {"\xE2\x28\xA1", {0xFFFD, L'(', 0xFFFD}},
        {"a\xE2\x82", {L'a', 0xFFFD}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(A2Wstring(c.utf8), c.wide) << testing::PrintToString(c.utf8);
}

TEST(VNTZVStringEx, ValuesThatAreNoCodePointAreRefused)
{
    std::wstring const cases[] = {
        {0x110000},
        {L'a', 0x10FFFF + 1, L'b'},
        {L'a', static_cast<wchar_t>(0x7FFFFFFF)},
        {static_cast<wchar_t>(-1)},
    };
    for (std::wstring const& text : cases) {
        // The length is set to 3 first, so the test can check that a refused conversion leaves the
        // buffer as it was.
        ZVIOBuffer out(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
        ASSERT_EQ(out.SetLength(3), eRC_Success);
        EXPECT_EQ(VNTZVCore::WCharToUTF8(text.c_str(), out), eRC_InvalidArgument);
        EXPECT_EQ(VNTZVCore::WCharToUTF8(text.data(), text.size(), out), eRC_InvalidArgument);
        EXPECT_EQ(out.length(), 3u);
        // The string helper turns the same refusal into an empty result.
        EXPECT_EQ(W2Astring(text), "");
    }
    // 0x10FFFF is the last value that is accepted.
    EXPECT_EQ(W2Astring(std::wstring{0x10FFFF}), "\xF4\x8F\xBF\xBF");
}

TEST(VNTZVStringEx, NullTextsGiveEmptyStrings)
{
    ZVIOBuffer out(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    EXPECT_EQ(A2Wstring(static_cast<char const*>(nullptr)), L"");
    EXPECT_EQ(W2Astring(static_cast<wchar_t const*>(nullptr)), "");
    EXPECT_EQ(ASCII2Wstring(static_cast<char const*>(nullptr)), L"");
    EXPECT_EQ(W2ASCIIstring(static_cast<wchar_t const*>(nullptr), '?'), "");
    EXPECT_EQ(W2ASCIIlocalestring(static_cast<wchar_t const*>(nullptr), '?'), "");
    // A null text is a success that writes nothing, not even a terminator.
    EXPECT_EQ(VNTZVCore::WCharToUTF8(nullptr, out), eRC_Success);
    EXPECT_EQ(out.length(), 0u);
}

TEST(VNTZVStringEx, ALongTextGrowsTheBufferAndIsEncodedWhole)
{
    std::wstring const text(3000, wchar_t(0x20AC));
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        expected += "\xE2\x82\xAC";
    ZVIOBuffer out(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    ASSERT_EQ(VNTZVCore::WCharToUTF8(text.c_str(), out), eRC_Success);
    // The length counts a terminating zero: 3000 characters of three bytes each make 9000 bytes,
    // plus one gives 9001.
    EXPECT_EQ(out.length(), expected.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(out.data())), expected);
}

TEST(VNTZVStringEx, NarrowingFollowsTheGlobalLocaleAndWideningAndTheLocaleFormsTheClassicOne)
{
    std::wstring const latin = {L'a', 0xE9};
    // 0xE9 read as a signed char is 233 − 256 = −23, so a −23 here shows that widening kept the
    // classic, sign-extending conversion even under the Latin-1 locale.
    std::wstring const widened = {L'a', wchar_t(-23)};
    EXPECT_EQ(ASCII2Wstring(std::string("Az09")), L"Az09");
    // Under the classic locale, 0xE9 does not narrow and becomes the default character.
    EXPECT_EQ(W2ASCIIstring(latin, '?'), "a?");
    {
        GlobalLatin1Locale const latin1;
        EXPECT_EQ(ASCII2Wstring("a\xE9"), widened);
        EXPECT_EQ(ASCII2Wstring('\xE9'), std::wstring(1, wchar_t(-23)));
        // Plain narrowing follows the global locale, so under Latin-1 0xE9 now narrows to its own
        // byte.
        EXPECT_EQ(W2ASCIIstring(latin, '?'), "a\xE9");
        EXPECT_EQ(W2ASCIIstring(latin.c_str(), '?'), "a\xE9");
        EXPECT_EQ(W2ASCIIstring(wchar_t(0x20AC), '?'), "?");
        // The locale form keeps the classic conversion whatever the global locale is.
        EXPECT_EQ(W2ASCIIlocalestring(latin, '?'), "a?");
        EXPECT_EQ(W2ASCIIlocalestring(wchar_t(0xE9), '?'), "?");
    }
    EXPECT_EQ(W2ASCIIlocalestring(wchar_t(0xE9), '?'), "?");
}

} // namespace
} // namespace VNTZVCore
