/*
 * Exercises the CoreFoundation string layer through its public calls: conversion between UTF-8,
 * UTF-16, ASCII and Mac Roman bytes, lossy byte export, numeric parsing, comparison and search,
 * in-place edits of mutable strings, and printf-style formatting with %@ objects. Several tests
 * run a table of cases against one shared string, and each failure message names the case by its
 * range and encoding. Strings are held in CFPtr so each is released at scope end. utf8Of turns
 * results back into std::string for comparison and prints "<null>" when a call returned no string.
 */
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>

namespace {

// "a", U+1F600 as a surrogate pair, "b".
UniChar const kPairText[] = {u'a', 0xD83D, 0xDE00, u'b'};

// Builds the four UTF-16 units of kPairText, so any range that ends at unit 1 or starts at unit 2
// splits the surrogate pair.
CFPtr<CFStringRef> pairString()
{
    return CFPtr<CFStringRef>(CFStringCreateWithCharacters(nullptr, kPairText, 4));
}

// Collects the variadic arguments into a va_list for CFStringCreateWithFormatAndArguments and
// returns the text as UTF-8. va_end runs as soon as the string is built, before conversion, and a
// null result comes back as "<null>".
std::string format(CFStringRef pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    CFPtr<CFStringRef> const text(CFStringCreateWithFormatAndArguments(nullptr, nullptr, pattern, arguments));
    va_end(arguments);
    return utf8Of(text.get());
}

} // namespace

TEST(CFString, CountsUTF16UnitsAndRefusesInvalidBytes)
{
    CFPtr<CFStringRef> text = makeString("Gr\xC3\xBC\xC3\x9F"
                                         "e \xF0\x9F\x98\x80");
    // Eight UTF-16 units: two ASCII letters, two characters from two-byte sequences, "e", a space,
    // and the four-byte sequence as a surrogate pair at indices 6 and 7.
    EXPECT_EQ(CFStringGetLength(text.get()), 8);
    EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 2), 0xFC);
    EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 6), 0xD83D);
    // Index 8 is one past the end, and the call yields 0 rather than a character.
    EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 8), 0);
    EXPECT_EQ(utf8Of(text.get()), "Gr\xC3\xBC\xC3\x9F"
                                  "e \xF0\x9F\x98\x80");

    // Each input is cut short, encodes a surrogate, is overlong, or holds a byte that never
    // appears in UTF-8, so creation returns null.
    for (char const* invalid : {"\xC3", "\xED\xA0\x80", "\xC0\xAF", "ok\xFF"})
        EXPECT_EQ(makeString(invalid), nullptr) << invalid;
    // A byte above 0x7F has no ASCII meaning, so the ASCII conversion refuses the whole string.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "x", 0x0201 /* unknown here */), nullptr);
}

TEST(CFString, GetBytesTreatsHalvesOfACutSurrogatePairAsLosses)
{
    struct Case
    {
        CFRange range;
        CFStringEncoding encoding;
        UInt8 lossByte;
        CFIndex converted;
        std::string bytes;
    };
    // Each case gives the range, target encoding, loss byte (0 means stop at the first
    // unconvertible character), expected units consumed and expected bytes. For {1, 2} in Mac
    // Roman with '?', both halves form one character that Mac Roman cannot hold, so two units
    // count as converted but only one '?' is written. In UTF-16 the lone high half at {1, 1} is
    // copied as is, low byte 0x3D first.
    Case const cases[] = {
        {{0, 4},
         kCFStringEncodingUTF8,
         0,
         4,
         "a\xF0\x9F\x98\x80"
         "b"},
        {{0, 2}, kCFStringEncodingUTF8, 0, 1, "a"},    // cut after the high half: stops there
        {{0, 2}, kCFStringEncodingUTF8, '?', 2, "a?"}, // ... or replaces it
        {{2, 2}, kCFStringEncodingUTF8, 0, 0, ""},     // starts on the low half
        {{2, 2}, kCFStringEncodingUTF8, '?', 2, "?b"},
        {{1, 2}, kCFStringEncodingMacRoman, '?', 2, "?"}, // a whole pair is one lost character
        {{1, 2}, kCFStringEncodingMacRoman, 0, 0, ""},
        {{0, 4}, kCFStringEncodingASCII, '_', 4, "a_b"},
        {{1, 1}, kCFStringEncodingUTF16, 0, 1, std::string("\x3D\xD8", 2)}, // UTF-16 holds a lone half
    };
    CFPtr<CFStringRef> const text = pairString();
    for (Case const& c : cases) {
        // Zeroed so that bytes the call does not write stay 0.
        UInt8 buffer[16] = {};
        CFIndex used = -1;
        CFIndex const converted =
            CFStringGetBytes(text.get(), c.range, c.encoding, c.lossByte, false, buffer, sizeof buffer, &used);
        EXPECT_EQ(converted, c.converted) << c.range.location << "," << c.range.length << " enc " << c.encoding;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(used)), c.bytes)
            << c.range.location << "," << c.range.length << " enc " << c.encoding;
    }
}

TEST(CFString, GetBytesStopsAtAFullBufferAndMeasuresWithoutOne)
{
    CFPtr<CFStringRef> const text = pairString();
    UInt8 buffer[4];
    CFIndex used = 0;
    // The pair needs four bytes; only three are left after "a".
    EXPECT_EQ(CFStringGetBytes(text.get(), CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buffer, 4, &used), 1);
    EXPECT_EQ(used, 1);
    // With a null buffer and zero length the call only measures: all 4 units need 1 + 4 + 1 = 6
    // bytes.
    EXPECT_EQ(CFStringGetBytes(text.get(), CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 4);
    EXPECT_EQ(used, 6);
    // Range {3, 2} runs past the fourth unit, so nothing is converted.
    EXPECT_EQ(CFStringGetBytes(text.get(), CFRangeMake(3, 2), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 0);

    CFPtr<CFDataRef> external(CFStringCreateExternalRepresentation(nullptr, text.get(), kCFStringEncodingUTF16, 0));
    // Four units at two bytes each plus a two-byte byte-order mark give 10 bytes.
    // CFStringCreateWithBytes reads them back because its isExternalRepresentation argument is
    // true.
    ASSERT_EQ(CFDataGetLength(external.get()), 10);
    CFPtr<CFStringRef> back(
        CFStringCreateWithBytes(nullptr, CFDataGetBytePtr(external.get()), 10, kCFStringEncodingUTF16, true));
    EXPECT_TRUE(CFEqual(back.get(), text.get()));
    // With loss byte 0, the pair that Mac Roman cannot hold makes the whole export fail.
    EXPECT_EQ(CFStringCreateExternalRepresentation(nullptr, text.get(), kCFStringEncodingMacRoman, 0), nullptr);
    // UTF-8 holds every character, so the '_' loss byte is never used.
    external.reset(CFStringCreateExternalRepresentation(nullptr, text.get(), kCFStringEncodingUTF8, '_'));
    EXPECT_EQ(bytesOf(external.get()), "a\xF0\x9F\x98\x80"
                                       "b");
}

TEST(CFString, MacRomanRoundTripsEveryByte)
{
    std::string all;
    // Starts at 1 because a 0 byte would end the C string; the 255 bytes become 255 characters,
    // with byte b at index b - 1.
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    CFPtr<CFStringRef> text(CFStringCreateWithCString(nullptr, all.c_str(), kCFStringEncodingMacRoman));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(CFStringGetLength(text.get()), 255);
    EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 0x80 - 1), 0x00C4); // Ä
    EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 0xDB - 1), 0x20AC); // €
    std::string back(256, '\0');
    ASSERT_TRUE(CFStringGetCString(text.get(), back.data(), 256, kCFStringEncodingMacRoman));
    // Comparing through c_str ignores the spare NUL bytes left at the end of back.
    EXPECT_EQ(back.c_str(), all);

    // And through UTF-8: "Ä€" in Mac Roman is 0x80 0xDB.
    CFPtr<CFStringRef> unicode = makeString("\xC3\x84\xE2\x82\xAC");
    // Two Mac Roman bytes plus the NUL.
    char roman[3];
    ASSERT_TRUE(CFStringGetCString(unicode.get(), roman, 3, kCFStringEncodingMacRoman));
    EXPECT_EQ(std::string(roman), "\x80\xDB");
}

TEST(CFString, GetCStringNeedsRoomForEverythingAndTheNul)
{
    CFPtr<CFStringRef> text = makeString("abc");
    char buffer[4] = "zzz";
    // "abc" needs 4 bytes with its NUL. With room for only 3 the call fails and leaves an empty
    // string in the buffer.
    EXPECT_FALSE(CFStringGetCString(text.get(), buffer, 3, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(CFStringGetCString(text.get(), buffer, 4, kCFStringEncodingASCII));
    EXPECT_STREQ(buffer, "abc");
    CFPtr<CFStringRef> const pair = pairString();
    char small[16];
    // The buffer has plenty of room, but the surrogate pair has no Mac Roman byte, so the
    // conversion fails.
    EXPECT_FALSE(CFStringGetCString(pair.get(), small, sizeof small, kCFStringEncodingMacRoman));
    // No internal pointer is handed out for this string, so the text must be copied out with
    // CFStringGetCString.
    EXPECT_EQ(CFStringGetCStringPtr(text.get(), kCFStringEncodingUTF8), nullptr);
    // The worst case is 3 UTF-8 bytes per UTF-16 unit, so 10 × 3 = 30; Mac Roman needs 1 byte per
    // unit.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8), 30);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacRoman), 10);
    // LONG_MAX / 2 × 3 would overflow CFIndex, so the size is reported as kCFNotFound.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(LONG_MAX / 2, kCFStringEncodingUTF8), kCFNotFound);
}

TEST(CFString, NumericValuesReadTheLeadingNumber)
{
    struct Case
    {
        char const* text;
        SInt32 integer;
        double real;
    };
    // The integer read stops at the first non-digit, so " 3.5e2x" gives 3, while the double read
    // takes the exponent and gives 350. Integers beyond SInt32 clamp to INT_MAX or INT_MIN.
    // Leading spaces and '+' are accepted, and text without a leading number gives 0.
    Case const cases[] = {
        {"  42", 42, 42},
        {"-17abc", -17, -17},
        {"abc", 0, 0},
        {"+5", 5, 5},
        {" 3.5e2x", 3, 350},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"", 0, 0},
    };
    for (Case const& c : cases) {
        CFPtr<CFStringRef> text = makeString(c.text);
        EXPECT_EQ(CFStringGetIntValue(text.get()), c.integer) << c.text;
        EXPECT_EQ(CFStringGetDoubleValue(text.get()), c.real) << c.text;
    }
}

TEST(CFString, CompareAndSearchHonourTheirOptions)
{
    CFPtr<CFStringRef> abc = makeString("abc");
    CFPtr<CFStringRef> abd = makeString("ABD");
    // Without options uppercase sorts first, since 'A' is 0x41 and 'a' is 0x61, so "abc" is
    // greater. When case is ignored, 'c' < 'd' decides.
    EXPECT_EQ(CFStringCompare(abc.get(), abd.get(), 0), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(abc.get(), abd.get(), kCFCompareCaseInsensitive), kCFCompareLessThan);
    // Case folding also applies to the non-ASCII first character, so the two literals compare
    // equal.
    EXPECT_EQ(CFStringCompare(CFSTR("\xC3\x89lan"), CFSTR("\xC3\xA9LAN"), kCFCompareCaseInsensitive),
              kCFCompareEqualTo);
    EXPECT_EQ(CFStringCompare(CFSTR("ab"), CFSTR("abc"), 0), kCFCompareLessThan);

    CFPtr<CFStringRef> path = makeString("a-b-c");
    auto const foundAt = [&path](CFStringRef toFind, CFStringCompareFlags options) {
        // Starts as not found, so a search that leaves the range unwritten reads as kCFNotFound.
        CFRange found{kCFNotFound, 0};
        CFStringFindWithOptions(path.get(), toFind, CFRangeMake(0, CFStringGetLength(path.get())), options, &found);
        return found.location;
    };
    EXPECT_EQ(foundAt(CFSTR("-"), 0), 1);
    EXPECT_EQ(foundAt(CFSTR("-"), kCFCompareBackwards), 3);
    // An anchored search needs the match at the start of the range, where "a" sits.
    EXPECT_EQ(foundAt(CFSTR("b"), kCFCompareAnchored), kCFNotFound);
    // Anchored together with backwards means the match must end at the range's end, here "b-c" at
    // index 2.
    EXPECT_EQ(foundAt(CFSTR("B-C"), kCFCompareCaseInsensitive | kCFCompareAnchored | kCFCompareBackwards), 2);
    // An empty search string never matches.
    EXPECT_EQ(foundAt(CFSTR(""), 0), kCFNotFound);
    CFRange result{};
    // Range {1, 4} excludes index 0, the only "a". The next range, {1, 9}, reaches past the length
    // of 5 and is refused.
    EXPECT_FALSE(CFStringFindWithOptions(path.get(), CFSTR("a"), CFRangeMake(1, 4), 0, &result));
    EXPECT_FALSE(CFStringFindWithOptions(path.get(), CFSTR("a"), CFRangeMake(1, 9), 0, &result));
}

TEST(CFString, ReplacementCoversEveryOccurrence)
{
    CFPtr<CFStringRef> text = makeString("a&amp;b&amp;amp;");
    CFRange const all = CFRangeMake(0, CFStringGetLength(text.get()));
    CFPtr<CFMutableStringRef> edited(CFStringCreateMutableCopy(nullptr, 0, text.get()));
    // Matching ignores case, and replaced text is not searched again. "&amp;amp;" loses one "amp;"
    // and keeps "&amp;", so 2 replacements are made.
    EXPECT_EQ(CFStringFindAndReplace(edited.get(), CFSTR("&AMP;"), CFSTR("&"), all, kCFCompareCaseInsensitive), 2);
    EXPECT_EQ(utf8Of(edited.get()), "a&b&amp;");
}

TEST(CFString, MutationsChangeOnlyMutableStrings)
{
    CFPtr<CFMutableStringRef> text(CFStringCreateMutable(nullptr, 0));
    CFStringAppendCString(text.get(), "zh-Hans", kCFStringEncodingUTF8);
    EXPECT_EQ(utf8Of(text.get()), "zh-Hans");
    CFStringLowercase(text.get(), nullptr);
    EXPECT_EQ(utf8Of(text.get()), "zh-hans");
    CFStringAppendFormat(text.get(), nullptr, CFSTR(" %d"), 7);
    EXPECT_EQ(utf8Of(text.get()), "zh-hans 7");

    CFPtr<CFStringRef> constant = makeString("fixed");
    // Appending to an immutable string through a cast leaves it unchanged.
    CFStringAppend(const_cast<CFMutableStringRef>(constant.get()), CFSTR("!"));
    EXPECT_EQ(utf8Of(constant.get()), "fixed");
    // Copying an immutable string returns the same object with one more reference, which the next
    // line drops again.
    EXPECT_EQ(CFStringCreateCopy(nullptr, constant.get()), constant.get());
    CFRelease(constant.get());

    CFPtr<CFStringRef> middle(CFStringCreateWithSubstring(nullptr, constant.get(), CFRangeMake(1, 3)));
    EXPECT_EQ(utf8Of(middle.get()), "ixe");
    // Range {3, 3} ends at 6, past the length of 5, so no substring is made.
    EXPECT_EQ(CFStringCreateWithSubstring(nullptr, constant.get(), CFRangeMake(3, 3)), nullptr);
}

TEST(CFStringFormat, PrintfConversionsAndObjects)
{
    // Widths and flags follow printf: "%5.2f" pads 2.50 to five columns, "%-4s" pads "ab" on the
    // right, and 1LL << 40 prints as 1099511627776.
    EXPECT_EQ(format(CFSTR("%d|%5.2f|%-4s|%x|%lu|%lld|%%|%c"), -3, 2.5, "ab", 255U, 7UL, 1LL << 40, 'Z'),
              "-3| 2.50|ab  |ff|7|1099511627776|%|Z");
    // The first "*" takes width 4 for the value 1; ".*" takes precision 2, cutting "xyz" to "xy".
    EXPECT_EQ(format(CFSTR("%*d|%.*s"), 4, 1, 2, "xyz"), "   1|xy");
    EXPECT_EQ(format(CFSTR("[%s] %@"), "zvPipe", CFSTR("Command_Login")), "[zvPipe] Command_Login");
    EXPECT_EQ(format(CFSTR("%@.%@.%@"), CFSTR("acct"), CFSTR("EN"), CFSTR("default")), "acct.EN.default");
    // "%s" is UTF-8, or Mac Roman when the bytes are not UTF-8 (0x8E is "é").
    EXPECT_EQ(format(CFSTR("%s|%s"), "caf\xC3\xA9", "caf\x8E"), "caf\xC3\xA9|caf\xC3\xA9");
    // Null objects and null C strings print "(null)", and width and "-" apply to %@ as they do to
    // %s.
    EXPECT_EQ(format(CFSTR("%@|%s|%-6@|%6@"), nullptr, nullptr, CFSTR("ab"), CFSTR("cd")),
              "(null)|(null)|ab    |    cd");
    // With '#', a zero value gets no "0x" prefix, so the zero padding fills all six columns.
    EXPECT_EQ(format(CFSTR("%#010lx|%#06x"), 0xffffffd5UL, 0U), "0xffffffd5|000000");
}

TEST(CFStringFormat, ObjectsPrintTheirDescriptionForm)
{
    SInt32 const number = 42;
    double const real = 0.1;
    CFPtr<CFNumberRef> integer(CFNumberCreate(nullptr, kCFNumberSInt32Type, &number));
    CFPtr<CFNumberRef> floating(CFNumberCreate(nullptr, kCFNumberDoubleType, &real));
    // Numbers print their value, and booleans print true and false.
    EXPECT_EQ(format(CFSTR("%@ %@ %@ %@"), integer.get(), floating.get(), kCFBooleanTrue, kCFBooleanFalse),
              "42 0.1 true false");
    const void* keys[] = {CFSTR("Version"), CFSTR("Command")};
    const void* values[] = {CFSTR("2"), CFSTR("Command_JobDone")};
    CFPtr<CFDictionaryRef> dictionary(
        CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // The description puts each pair on its own line as "key = value;", indented four spaces. The
    // expected text has Command before Version, the reverse of the key array order.
    EXPECT_EQ(format(CFSTR("message = %@"), dictionary.get()),
              "message = {\n    Command = Command_JobDone;\n    Version = 2;\n}");
}

TEST(CFStringFormat, UnknownConversionsEndTheFormattingAndPercentNWritesNothing)
{
    int written = 99;
    // Formatting stops at the unknown "%y" and the rest is copied literally, so the "never read"
    // argument is not consumed.
    EXPECT_EQ(format(CFSTR("%d %y %s"), 1, "never read"), "1 %y %s");
    // "%n" takes its pointer but stores nothing, as the unchanged 99 shows.
    EXPECT_EQ(format(CFSTR("a%nb"), &written), "ab");
    EXPECT_EQ(written, 99);
    // A trailing lone '%' is copied as text.
    EXPECT_EQ(format(CFSTR("cut %")), "cut %");
    // A null format yields no string.
    EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, nullptr), nullptr);
}
