/*
 * Implements the CFString functions over ZVCFString, which keeps its text as a std::u16string on
 * top of the shared ZVCFObject header. The creation paths decode bytes into UTF-16 through
 * zvCFDecode and wrap the result with zvCFStringCreate or zvCFMutableStringCreate. Conversion back
 * to bytes runs zvCFEncode over a view of the requested range. Each public function first casts
 * its reference with zvCFCast and treats a failed cast as null or empty input. The hash is cached
 * per object in cachedHash, where 0 means not yet computed.
 */
#include "CFData.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// Callers check the range with zvCFRangeInside first, because substr throws when the location
// passes the end of the text.
std::u16string_view unitsIn(ZVCFString const* string, CFRange range)
{
    return std::u16string_view(string->text)
        .substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

// Matches the C isspace set for units: space, and tab through carriage return (tab, newline,
// vertical tab, form feed, CR).
bool isCSpace(UniChar unit)
{
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

// Returns text.size() when the text is empty or all spaces; both number parsers start reading at
// this index.
std::size_t skipSpaces(std::u16string const& text)
{
    std::size_t index = 0;
    while (index < text.size() && isCSpace(text[index]))
        ++index;
    return index;
}

// The mark as read in host order; reading the swapped value means the bytes were written in the
// other byte order.
constexpr UniChar kByteOrderMark = 0xFEFF;
constexpr UniChar kSwappedByteOrderMark = 0xFFFE;

} // namespace

ZVCFString::ZVCFString(std::u16string value, bool mutableObject, bool constant)
    : ZVCFObject(kType, mutableObject, constant), text(std::move(value))
{
}

// The cast assumes other is a string, so callers must have matched the types first.
bool ZVCFString::equals(ZVCFObject const& other) const
{
    return text == static_cast<ZVCFString const&>(other).text;
}

// Relaxed order is enough here, because two threads racing on the same text compute the same
// value, so either store is correct.
CFHashCode ZVCFString::hash() const
{
    CFHashCode value = cachedHash.load(std::memory_order_relaxed);
    if (value == 0) {
        value = zvCFHashUnits(text);
        cachedHash.store(value, std::memory_order_relaxed);
    }
    return value;
}

// A string describes itself as its bare text, without quotes and whatever the depth, which is what
// "%@" prints for it.
void ZVCFString::describe(std::u16string& out, int) const
{
    out += text;
}

// Each unit is XORed in as one 16-bit value rather than as two bytes. Equal text therefore gives
// equal hashes, which keeps hash() consistent with equals().
CFHashCode zvCFHashUnits(std::u16string_view units)
{
    // FNV-1a; 0 is kept free to mean "not computed yet".
    CFHashCode value = 14695981039346656037UL;
    for (char16_t unit : units)
        value = (value ^ unit) * 1099511628211UL;
    return value != 0 ? value : 1;
}

CFStringRef zvCFStringCreate(std::u16string text)
{
    return new ZVCFString(std::move(text), false);
}

CFMutableStringRef zvCFMutableStringCreate(std::u16string text)
{
    return new ZVCFString(std::move(text), true);
}

// The table is keyed by the UTF-8 bytes, so equal literals from different CFSTR sites share one
// object. try_emplace inserts a null placeholder so that the lookup and the insertion need one
// search, and the mutex serialises the first creation.
CFStringRef zvCFStringMakeConstant(char const* utf8)
{
    struct Table
    {
        std::mutex mutex;
        std::unordered_map<std::string, ZVCFString const*> strings;
    };
    // Never freed: constants live until the process ends.
    static Table* const table = new Table;
    std::lock_guard lock(table->mutex);
    auto [entry, inserted] = table->strings.try_emplace(utf8, nullptr);
    if (inserted) {
        std::u16string text;
        zvCFDecodeSystemText(utf8, std::strlen(utf8), text);
        entry->second = new ZVCFString(std::move(text), false, true);
    }
    return entry->second;
}

CFTypeID CFStringGetTypeID()
{
    return kZVCFTypeString;
}

CFStringEncoding CFStringGetSystemEncoding()
{
    return kCFStringEncodingUTF8;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, char const* cString, CFStringEncoding encoding)
{
    if (cString == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(allocator, reinterpret_cast<UInt8 const*>(cString),
                                   static_cast<CFIndex>(std::strlen(cString)), encoding, false);
}

// With isExternalRepresentation and UTF-16, the first two bytes are read in host order. On a
// little-endian host, FF FE reads as 0xFEFF, which is native and is dropped. FE FF reads as
// 0xFFFE, which is dropped, and every decoded unit is then byte-swapped. Without a mark the bytes
// are decoded in host order.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, UInt8 const* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation)
{
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        return nullptr;
    auto count = static_cast<std::size_t>(numBytes);
    UniChar mark = 0;
    if (isExternalRepresentation && encoding == kCFStringEncodingUTF16 && count >= 2)
        std::memcpy(&mark, bytes, 2);
    bool const swapped = mark == kSwappedByteOrderMark;
    if (mark == kByteOrderMark || swapped) {
        bytes += 2;
        count -= 2;
    }
    std::u16string text;
    if (!zvCFDecode(bytes, count, encoding, text))
        return nullptr;
    // The swap runs after decoding, so each unit was read in host order and now exchanges its two
    // bytes; for example 0x4100 becomes 0x0041.
    if (swapped)
        for (char16_t& unit : text)
            unit = static_cast<char16_t>((unit << 8) | (unit >> 8));
    return zvCFStringCreate(std::move(text));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, UniChar const* characters, CFIndex numChars)
{
    if (numChars < 0 || (characters == nullptr && numChars > 0))
        return nullptr;
    return zvCFStringCreate(std::u16string(characters, characters + numChars));
}

// An immutable source is shared by retaining it. A mutable one is copied, so that later edits to
// it do not show in the copy.
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (source == nullptr)
        return nullptr;
    if (!source->isMutable)
        return static_cast<CFStringRef>(CFRetain(source));
    return zvCFStringCreate(source->text);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef string, CFRange range)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (source == nullptr || !zvCFRangeInside(range, source->text.size()))
        return nullptr;
    return zvCFStringCreate(std::u16string(unitsIn(source, range)));
}

// Only hints from 1 to 4095 are reserved; zero, negative and larger hints start with an empty
// buffer.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex maxLength)
{
    std::u16string text;
    if (maxLength > 0 && maxLength < 4096)
        text.reserve(static_cast<std::size_t>(maxLength));
    return zvCFMutableStringCreate(std::move(text));
}

// The capacity hint is ignored and the copy always starts as mutable.
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef string)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    return source != nullptr ? zvCFMutableStringCreate(source->text) : nullptr;
}

CFIndex CFStringGetLength(CFStringRef string)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    return source != nullptr ? static_cast<CFIndex>(source->text.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (source == nullptr || index < 0 || index >= static_cast<CFIndex>(source->text.size()))
        return 0;
    return source->text[static_cast<std::size_t>(index)];
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (source == nullptr || buffer == nullptr || !zvCFRangeInside(range, source->text.size()))
        return;
    std::u16string_view const units = unitsIn(source, range);
    std::memcpy(buffer, units.data(), units.size() * sizeof(UniChar));
}

char const* CFStringGetCStringPtr(CFStringRef, CFStringEncoding)
{
    return nullptr;
}

// The text gets bufferSize - 1 bytes, leaving room for the NUL. Success needs every unit converted
// with lossByte 0. For example, "abc" with bufferSize 3 converts only two units, so the buffer is
// cleared and false is returned. UTF-16 is refused outright.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = '\0';
    if (source == nullptr || encoding == kCFStringEncodingUTF16)
        return false;
    CFIndex used = 0;
    CFIndex const done = zvCFEncode(source->text, encoding, 0, reinterpret_cast<UInt8*>(buffer), bufferSize - 1, &used);
    if (done != static_cast<CFIndex>(source->text.size())) {
        buffer[0] = '\0';
        return false;
    }
    buffer[used] = '\0';
    return true;
}

// For an external UTF-16 representation, a host-order mark fills the first two bytes. It counts in
// *usedBufLen but not in the returned unit count. A non-null buffer under two bytes gets nothing,
// and 0 is returned. With a null buffer no mark is written, but its two bytes are still added, so
// the measured size matches a real write.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    CFIndex used = 0;
    CFIndex done = 0;
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    bool const withMark = isExternalRepresentation && encoding == kCFStringEncodingUTF16;
    if (source != nullptr && zvCFRangeInside(range, source->text.size()) &&
        !(withMark && buffer != nullptr && maxBufLen < 2)) {
        CFIndex const markLength = withMark ? 2 : 0;
        if (withMark && buffer != nullptr)
            std::memcpy(buffer, &kByteOrderMark, 2);
        done = zvCFEncode(unitsIn(source, range), encoding, lossByte, buffer != nullptr ? buffer + markLength : nullptr,
                          maxBufLen - markLength, &used);
        used += markLength;
    }
    if (usedBufLen != nullptr)
        *usedBufLen = used;
    return done;
}

// Measures first with a null buffer, then fills a vector of exactly that size. If a loss stops the
// measurement short of the full length (lossByte 0), the result is null.
CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef string, CFStringEncoding encoding,
                                               UInt8 lossByte)
{
    CFIndex const length = CFStringGetLength(string);
    CFRange const all = CFRangeMake(0, length);
    CFIndex size = 0;
    if (string == nullptr || CFStringGetBytes(string, all, encoding, lossByte, true, nullptr, 0, &size) != length)
        return nullptr;
    std::vector<UInt8> bytes(static_cast<std::size_t>(size));
    CFStringGetBytes(string, all, encoding, lossByte, true, bytes.data(), size, &size);
    return zvCFDataCreate(std::move(bytes));
}

// These are worst-case bytes per UTF-16 unit: a BMP unit needs at most 3 UTF-8 bytes, and a
// surrogate pair needs 4 for its two units. UTF-16 takes 2 bytes per unit and the single-byte
// encodings take 1. kCFNotFound is returned when the product would pass LONG_MAX.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length < 0 || !zvCFEncodingIsKnown(encoding))
        return kCFNotFound;
    CFIndex const perUnit = encoding == kCFStringEncodingUTF8 ? 3 : encoding == kCFStringEncodingUTF16 ? 2 : 1;
    return length <= LONG_MAX / perUnit ? length * perUnit : kCFNotFound;
}

// The sum runs in 64 bits and stops once it exceeds INT_MAX + 1, so it cannot overflow. That bound
// itself is allowed because its negation is INT_MIN: "-2147483648" gives INT_MIN, "2147483648"
// clamps to INT_MAX, and an eleventh digit clamps at once. Text with no digits gives 0.
SInt32 CFStringGetIntValue(CFStringRef string)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (source == nullptr)
        return 0;
    std::u16string const& text = source->text;
    std::size_t index = skipSpaces(text);
    bool negative = false;
    if (index < text.size() && (text[index] == u'-' || text[index] == u'+'))
        negative = text[index++] == u'-';
    SInt64 value = 0;
    for (; index < text.size() && text[index] >= u'0' && text[index] <= u'9'; ++index) {
        value = value * 10 + (text[index] - u'0');
        if (value > static_cast<SInt64>(INT_MAX) + 1)
            return negative ? INT_MIN : INT_MAX;
    }
    if (negative)
        return static_cast<SInt32>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<SInt32>(value);
}

// Copies at most 400 leading ASCII units into a narrow string for std::from_chars. Copying stops
// at the first non-ASCII unit. from_chars takes neither spaces nor a leading '+', so spaces were
// skipped earlier and the plus is stepped over here. Trailing text after the number is ignored,
// and no number at all gives 0.
double CFStringGetDoubleValue(CFStringRef string)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    if (source == nullptr)
        return 0;
    std::u16string const& text = source->text;
    std::string ascii;
    for (std::size_t index = skipSpaces(text); index < text.size() && text[index] < 0x80 && ascii.size() < 400; ++index)
        ascii += static_cast<char>(text[index]);
    char const* first = ascii.c_str();
    if (*first == '+')
        ++first;
    double value = 0;
    if (std::from_chars(first, ascii.c_str() + ascii.size(), value).ec != std::errc())
        return 0;
    return value;
}
