/*
 * Converts CFStrings to Mac Roman, UTF-8 and wide text, looks up localized bundle strings, and
 * supplies lower-casing and null-tolerant comparators. The Mac Roman conversions measure first
 * with CFStringGetBytes and keep only whole-string results. UTF-8 is produced in pieces, and a
 * failed piece is traced through zvErrorLog with a copy of the string in which '?' stands for what
 * does not convert.
 */
#include "zvCFStringUtils.h"

#include "ZVStringConv.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

namespace {

constexpr CFIndex kUTF8PieceSize = 100;

CFComparisonResult compareStrings(void const* a, void const* b, CFStringCompareFlags options)
{
    // Two null strings compare equal.
    if (a == nullptr)
        return b == nullptr ? kCFCompareEqualTo : kCFCompareLessThan;
    if (b == nullptr)
        return kCFCompareGreaterThan;
    return CFStringCompare(static_cast<CFStringRef>(a), static_cast<CFStringRef>(b), options);
}

// The string for a trace line although it does not convert whole: what
// does not convert shows as "?".
std::string readableUTF8(CFStringRef string)
{
    CFRange const whole = CFRangeMake(0, CFStringGetLength(string));
    CFIndex size = 0;
    // A sizing pass with '?' as the loss byte gives the byte count, the second pass fills the
    // string, and the resize keeps only what was written.
    CFStringGetBytes(string, whole, kCFStringEncodingUTF8, '?', false, nullptr, 0, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    CFStringGetBytes(string, whole, kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8*>(text.data()), size,
                     &size);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

} // namespace

void zvGetCString(CFStringRef string, char* buffer, unsigned int size)
{
    if (buffer == nullptr || size == 0)
        return;
    // Every early return below leaves an empty C string.
    buffer[0] = '\0';
    CFIndex const length = CFStringGetLength(string);
    CFRange const whole = CFRangeMake(0, length);
    // A string that Mac Roman holds whole is cut to the buffer, as a direct
    // copy of its bytes would be; any other string gives nothing.
    if (CFStringGetBytes(string, whole, kCFStringEncodingMacRoman, 0, false, nullptr, 0, nullptr) != length)
        return;
    CFIndex used = 0;
    // Mac Roman takes one byte per character, so "Hello" with size 4 gives "Hel" and used 3, and
    // the NUL stays inside the buffer.
    CFStringGetBytes(string, whole, kCFStringEncodingMacRoman, 0, false, reinterpret_cast<UInt8*>(buffer),
                     static_cast<CFIndex>(size) - 1, &used);
    buffer[used] = '\0';
}

bool zvGetMacRomanString(CFStringRef string, std::string& out)
{
    if (string == nullptr)
        return false;
    CFRange const whole = CFRangeMake(0, CFStringGetLength(string));
    CFIndex size = 0;
    // With loss byte 0, conversion stops at the first character Mac Roman lacks, so a count short
    // of the length means the string cannot be held whole.
    if (CFStringGetBytes(string, whole, kCFStringEncodingMacRoman, 0, false, nullptr, 0, &size) != whole.length)
        return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    CFStringGetBytes(string, whole, kCFStringEncodingMacRoman, 0, false, reinterpret_cast<UInt8*>(text.data()), size,
                     nullptr);
    // The text is built apart and then moved in, so out changes only on success.
    out = std::move(text);
    return true;
}

bool zvGetUTF8String(CFStringRef refStrIn, std::string& out)
{
    if (refStrIn == nullptr)
        return false;
    out.clear();
    // The string goes out in 100-byte pieces; 250 ASCII characters take three passes of 100, 100
    // and 50 units.
    CFRange rangeToProcess = CFRangeMake(0, CFStringGetLength(refStrIn));
    while (rangeToProcess.length > 0) {
        UInt8 piece[kUTF8PieceSize];
        CFIndex used = 0;
        CFIndex const converted =
            CFStringGetBytes(refStrIn, rangeToProcess, kCFStringEncodingUTF8, 0, false, piece, kUTF8PieceSize, &used);
        // When nothing converts, the unit at location cannot become UTF-8 and no progress is
        // possible, so the partial output is cleared rather than returned.
        if (converted == 0) {
            out.clear();
            zvErrorLog().LogPrintf(
                "Can't convert string to UTF8. refStrIn='%s' rangeToProcess.location=%ld rangeToProcess.length=%ld.",
                readableUTF8(refStrIn).c_str(), rangeToProcess.location, rangeToProcess.length);
            return false;
        }
        out.append(reinterpret_cast<char const*>(piece), static_cast<std::size_t>(used));
        // converted counts the UTF-16 units consumed and used counts the bytes written; the two
        // differ for non-ASCII text.
        rangeToProcess.location += converted;
        rangeToProcess.length -= converted;
    }
    return true;
}

std::string zvUTF8Text(CFStringRef text)
{
    std::string out;
    // The failure result is dropped, and out stays empty in both failure cases.
    zvGetUTF8String(text, out);
    return out;
}

bool zvHasText(CFStringRef text)
{
    return text != nullptr && CFStringGetLength(text) > 0;
}

bool zvGetWString(CFStringRef string, std::wstring& out)
{
    std::string utf8;
    if (!zvGetUTF8String(string, utf8))
        return false;
    out = A2Wstring(utf8);
    return true;
}

void zvGetLocalizedString(CFStringRef key, CFStringRef table, CFBundleRef bundle, CFStringRef defaultValue,
                          std::string& out)
{
    // zvCFAssume adopts the copied string, which is released when localized goes out of scope.
    zvCFRef localized(zvCFAssume, CFBundleCopyLocalizedString(bundle, key, defaultValue, table));
    zvGetUTF8String(localized.get(), out);
}

std::string zvBundleText(char const* table, char const* key, char const* defaultText)
{
    auto const text = [](char const* value) {
        // Each temporary wrapper lives until the end of the full call expression, so the strings
        // stay valid while zvGetLocalizedString runs.
        return zvCFRef(zvCFAssume, CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8));
    };
    std::string out;
    zvGetLocalizedString(text(key).get(), text(table).get(), CFBundleGetMainBundle(), text(defaultText).get(), out);
    return out;
}

CFStringRef ConvertToLower(CFStringRef string)
{
    if (string == nullptr)
        return nullptr;
    CFMutableStringRef const lowered = CFStringCreateMutableCopy(nullptr, 0, string);
    if (lowered != nullptr)
        CFStringLowercase(lowered, nullptr);
    return lowered;
}

CFComparisonResult zvCompareCFStrCaseSensitive(void const* a, void const* b, void*)
{
    return compareStrings(a, b, 0);
}

CFComparisonResult zvCompareCFStrCaseInsensitive(void const* a, void const* b, void*)
{
    return compareStrings(a, b, kCFCompareCaseInsensitive);
}
