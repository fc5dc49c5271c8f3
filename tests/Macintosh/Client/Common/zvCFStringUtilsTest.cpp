/*
 * Tests the CFString helpers: a Mac Roman copy into a fixed buffer, whole-string Mac Roman, UTF-8
 * and wide conversions, the localized-string fallback, lowering, and the comparators that sort
 * null first. A null input or a failed conversion reports failure. Depending on the helper, the
 * output is then left alone, cleared or emptied, and each test pins down which.
 */
#include "zvCFStringUtils.h"
#include "MacUtilTestSupport.h"
#include "zvCFRef.h"

#include <cstring>

namespace {

using zvtest::newString;

// Builds the CFString straight from UTF-16 units, so it can hold a lone surrogate that UTF-8 input
// could not express.
CFStringRef newUnits(std::u16string const& units)
{
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<UniChar const*>(units.data()),
                                        static_cast<CFIndex>(units.size()));
}

TEST(zvGetCString, CopiesMacRomanCutToTheBuffer)
{
    zvCFRef text(zvCFAssume, newString("caf\xc3\xa9 au lait"));
    char buffer[8];
    // Filling the buffer with 'x' first shows that the terminating NUL is written by the function
    // and not left over.
    std::memset(buffer, 'x', sizeof buffer);
    zvGetCString(text.get(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "caf\x8E au"); // 7 bytes and a NUL; é is one Mac Roman byte

    // A size of 1 leaves room only for the NUL, so the result is an empty string.
    zvGetCString(text.get(), buffer, 1);
    EXPECT_STREQ(buffer, "");

    std::strcpy(buffer, "old");
    // A null string still writes the NUL and clears the old text; a string Mac Roman cannot hold
    // does the same.
    zvGetCString(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");

    zvCFRef cyrillic(zvCFAssume, newString("\xd0\x94")); // not in Mac Roman
    std::strcpy(buffer, "old");
    zvGetCString(cyrillic.get(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");

    std::strcpy(buffer, "old");
    zvGetCString(text.get(), buffer, 0); // no room even for the NUL
    EXPECT_STREQ(buffer, "old");
    // A null buffer with a nonzero size must be survived without any write.
    zvGetCString(text.get(), nullptr, 8);
}

class zvGetUTF8StringTest : public zvtest::MacTraceTest
{
};

TEST_F(zvGetUTF8StringTest, ConvertsPieceByPieceAcrossMultiByteCharacters)
{
    // 2-, 3- and 4-byte characters: piece ends fall where a character would be cut.
    std::string expected;
    // The 45 groups make 405 bytes, enough for several pieces, so the piece ends fall inside
    // multi-byte characters.
    for (int i = 0; i < 45; ++i)
        expected += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"; // 9 bytes: 100 is no multiple
    zvCFRef text(zvCFAssume, newString(expected.c_str()));
    std::string out = "stale";
    ASSERT_TRUE(zvGetUTF8String(text.get(), out));
    EXPECT_EQ(out, expected);

    zvCFRef empty(zvCFAssume, newString(""));
    // An empty string succeeds and replaces the stale text with an empty one.
    EXPECT_TRUE(zvGetUTF8String(empty.get(), out));
    EXPECT_EQ(out, "");

    out = "kept";
    // A null string fails and leaves the output untouched.
    EXPECT_FALSE(zvGetUTF8String(nullptr, out));
    EXPECT_EQ(out, "kept");
}

TEST_F(zvGetUTF8StringTest, ALoneSurrogateClearsTheOutputAndIsTraced)
{
    // 150 plain units put the lone high surrogate past the first piece. The trace shows the
    // failing range starting at 150 with length 2, and the surrogate printed as '?'.
    std::u16string units(150, u'a');
    units += char16_t(0xD800);
    units += u'b';
    zvCFRef text(zvCFAssume, newUnits(units));
    std::string out = "stale";
    // Unlike the null case, a failed conversion clears the output.
    EXPECT_FALSE(zvGetUTF8String(text.get(), out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(traced("Can't convert string to UTF8. refStrIn='" + std::string(150, 'a') +
                       "?b' rangeToProcess.location=150 rangeToProcess.length=2."));

    std::wstring wide = L"kept";
    // The wide conversion fails on the same string but leaves its output untouched.
    EXPECT_FALSE(zvGetWString(text.get(), wide));
    EXPECT_EQ(wide, L"kept");
}

TEST(zvGetMacRomanString, GivesTheWholeStringOrLeavesTheOutputAlone)
{
    struct Case
    {
        char const* utf8; // null: a null string
        bool converts;
        std::string expected;
    } const cases[] = {
        {.utf8 = "caf\xc3\xa9", .converts = true, .expected = "caf\x8E"},
        {.utf8 = "", .converts = true, .expected = ""},
        {.utf8 = "a\xd0\x94", .converts = false, .expected = "old"}, // Cyrillic is not in Mac Roman
        {.utf8 = nullptr, .converts = false, .expected = "old"},
    };
    for (Case const& c : cases) {
        // A null utf8 yields a null string; only a whole conversion may write out, otherwise "old"
        // remains.
        zvCFRef text(zvCFAssume, c.utf8 == nullptr ? nullptr : newString(c.utf8));
        std::string out = "old";
        EXPECT_EQ(zvGetMacRomanString(text.get(), out), c.converts) << (c.utf8 ? c.utf8 : "null");
        EXPECT_EQ(out, c.expected) << (c.utf8 ? c.utf8 : "null");
    }
}

TEST(zvHasText, OnlyAStringOfAtLeastOneCharacterHasText)
{
    struct Case
    {
        char const* utf8;
        bool hasText;
    } const cases[] = {{nullptr, false}, {"", false}, {" ", true}, {"\xc3\xa9", true}};
    for (Case const& c : cases) {
        zvCFRef text(zvCFAssume, c.utf8 != nullptr ? newString(c.utf8) : nullptr);
        EXPECT_EQ(zvHasText(text.get()), c.hasText) << (c.utf8 ? c.utf8 : "null");
    }
}

TEST(zvGetWString, GivesOneWideCharacterPerCodePoint)
{
    // The emoji takes two UTF-16 units in the CFString but must become one wide character, so the
    // result has three.
    zvCFRef text(zvCFAssume, newString("A\xc3\xa9\xf0\x9f\x98\x80"));
    std::wstring out;
    ASSERT_TRUE(zvGetWString(text.get(), out));
    EXPECT_EQ(out, L"A\u00e9\U0001F600");
}

TEST(zvGetLocalizedString, FallsBackToTheDefaultValueAsUTF8)
{
    zvtest::TempDir resources;
    // ZV_BUNDLE_RESOURCES points at an empty temporary directory, so no table exists and the
    // lookup must fall back to the default value.
    zvtest::ScopedEnv bundle("ZV_BUNDLE_RESOURCES", resources.path().c_str());
    zvCFRef key(zvCFAssume, newString("NoSuchKey"));
    zvCFRef table(zvCFAssume, newString("NoSuchTable"));
    zvCFRef fallback(zvCFAssume, newString("Gr\xc3\xbc\xc3\x9f"));
    std::string out;
    zvGetLocalizedString(key.get(), table.get(), CFBundleGetMainBundle(), fallback.get(), out);
    EXPECT_EQ(out, "Gr\xc3\xbc\xc3\x9f");
}

TEST(ConvertToLower, LowersAsTheCaseInsensitiveCompareFolds)
{
    for (char const* text : {"Server.NAME", "\xc3\x89t\xc3\xa9", "\xd0\x94\xd0\xb4", "\xf0\x9f\x98\x80X"}) {
        zvCFRef original(zvCFAssume, newString(text));
        zvCFRef lowered(zvCFAssume, ConvertToLower(original.get()));
        ASSERT_NE(lowered.get(), nullptr) << text;
        // The lowered string must equal its source when case is ignored, and lowering it again
        // must change nothing.
        EXPECT_EQ(CFStringCompare(lowered.get(), original.get(), kCFCompareCaseInsensitive), kCFCompareEqualTo) << text;
        zvCFRef again(zvCFAssume, ConvertToLower(lowered.get()));
        EXPECT_EQ(CFStringCompare(again.get(), lowered.get(), 0), kCFCompareEqualTo) << text;
    }
    zvCFRef mixed(zvCFAssume, newString("MiXeD \xc3\x89"));
    zvCFRef lowered(zvCFAssume, ConvertToLower(mixed.get()));
    std::string out;
    ASSERT_TRUE(zvGetUTF8String(lowered.get(), out));
    EXPECT_EQ(out, "mixed \xc3\xa9");
    // Null in gives null out.
    EXPECT_EQ(ConvertToLower(nullptr), nullptr);
}

TEST(zvCompareCFStr, NullSortsFirstAndTheCaseRuleIsTheCallbacks)
{
    zvCFRef upper(zvCFAssume, newString("ABC"));
    zvCFRef lower(zvCFAssume, newString("abc"));
    void const* a = upper.get();
    void const* b = lower.get();
    // Two nulls are equal and null sorts before any string. With case, "ABC" sorts before "abc";
    // without case, the two tie.
    EXPECT_EQ(zvCompareCFStrCaseSensitive(nullptr, nullptr, nullptr), kCFCompareEqualTo);
    EXPECT_EQ(zvCompareCFStrCaseSensitive(nullptr, a, nullptr), kCFCompareLessThan);
    EXPECT_EQ(zvCompareCFStrCaseSensitive(a, nullptr, nullptr), kCFCompareGreaterThan);
    EXPECT_EQ(zvCompareCFStrCaseSensitive(a, b, nullptr), kCFCompareLessThan);
    EXPECT_EQ(zvCompareCFStrCaseInsensitive(a, b, nullptr), kCFCompareEqualTo);
    EXPECT_EQ(zvCompareCFStrCaseInsensitive(nullptr, b, nullptr), kCFCompareLessThan);
    EXPECT_EQ(zvCompareCFStrCaseInsensitive(b, nullptr, nullptr), kCFCompareGreaterThan);
}

} // namespace
