/*
 * Converts between UTF-16 code units and bytes in the four encodings that zvCFEncodingIsKnown
 * accepts, and maps the case of single units. UTF-16 is copied in host byte order, and runs of
 * ASCII are handled directly. Everything else goes through iconv descriptors that are cached per
 * thread. zvCFAppendUTF8 builds on zvCFEncode, working in chunks that fit a fixed buffer.
 */
#include "Internal/CFText.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <iconv.h>

namespace {

// Naming the host byte order lets iconv read and write char16_t buffers as they are, without a
// byte order mark.
constexpr char const* kHostUTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
// The value iconv_open returns on failure; here it marks a slot that is not open.
iconv_t const kNoDescriptor = reinterpret_cast<iconv_t>(-1);

bool isHighSurrogate(UniChar unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(UniChar unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool isSurrogate(UniChar unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// iconv descriptors for UTF-8 and Mac Roman in both directions, opened on
// first use and kept for the thread's life: opening costs far more than a
// conversion.
class ZVIconvCache
{
public:
    ZVIconvCache() = default;
    ZVIconvCache(ZVIconvCache const&) = delete;
    ZVIconvCache& operator=(ZVIconvCache const&) = delete;
    ~ZVIconvCache()
    {
        for (auto& pair : m_descriptors)
            for (iconv_t descriptor : pair)
                if (descriptor != kNoDescriptor)
                    iconv_close(descriptor);
    }

    // toUnits: bytes -> UTF-16; otherwise UTF-16 -> bytes. kNoDescriptor
    // when iconv cannot open it.
    iconv_t get(CFStringEncoding encoding, bool toUnits)
    {
        // Only UTF-8 and Mac Roman reach this point, because ASCII and UTF-16 are handled before
        // any call. Every other encoding shares slot 1.
        int const which = encoding == kCFStringEncodingUTF8 ? 0 : 1;
        iconv_t& slot = m_descriptors[which][toUnits ? 1 : 0];
        // A failed open leaves the slot as kNoDescriptor, so the open is tried again on the next
        // call.
        if (slot == kNoDescriptor) {
            char const* name = which == 0 ? "UTF-8" : "MACINTOSH";
            slot = toUnits ? iconv_open(kHostUTF16, name) : iconv_open(name, kHostUTF16);
        }
        return slot;
    }

private:
    iconv_t m_descriptors[2][2] = {{kNoDescriptor, kNoDescriptor}, {kNoDescriptor, kNoDescriptor}};
};

iconv_t descriptorFor(CFStringEncoding encoding, bool toUnits)
{
    thread_local ZVIconvCache cache;
    return cache.get(encoding, toUnits);
}

bool decodeWithIconv(UInt8 const* bytes, std::size_t count, CFStringEncoding encoding, std::u16string& out)
{
    iconv_t descriptor = descriptorFor(encoding, true);
    if (descriptor == kNoDescriptor)
        return false;
    std::size_t const start = out.size();
    // Neither encoding yields more units than it has bytes.
    out.resize(start + count);
    char* in = const_cast<char*>(reinterpret_cast<char const*>(bytes));
    std::size_t inLeft = count;
    char* to = reinterpret_cast<char*>(out.data() + start);
    std::size_t toLeft = count * sizeof(char16_t);
    // Resets the shift state of the reused descriptor before converting.
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    // An invalid or truncated sequence fails the whole conversion, and the partial output is
    // removed.
    if (iconv(descriptor, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
        out.resize(start);
        return false;
    }
    // Example: the bytes C3 A9 reserve 2 units, which is 4 bytes. iconv writes 2 bytes, leaving
    // toLeft at 2, so the string grows by 2 - 1 = 1 unit.
    out.resize(start + count - toLeft / sizeof(char16_t));
    return true;
}

// The bytes of one character (one unit, or a surrogate pair) in encoding;
// 0 when the encoding cannot hold it.
std::size_t encodeCharacter(char16_t const* units, std::size_t count, CFStringEncoding encoding, UInt8* out)
{
    // This is only called for characters above 0x7F, which ASCII cannot hold. A surrogate that
    // arrives alone has no encoding.
    if (encoding == kCFStringEncodingASCII || (count == 1 && isSurrogate(units[0])))
        return 0;
    iconv_t descriptor = descriptorFor(encoding, false);
    if (descriptor == kNoDescriptor)
        return 0;
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
    std::size_t inLeft = count * sizeof(char16_t);
    char* to = reinterpret_cast<char*>(out);
    // One character needs at most 4 bytes in UTF-8, so 8 is enough.
    std::size_t toLeft = 8;
    if (iconv(descriptor, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1))
        return 0;
    return 8 - toLeft;
}

// With no buffer, this measures every unit. With a buffer, it copies only whole units that fit: a
// maxLength of 5 copies 2 units (4 bytes). It returns the number of units copied.
CFIndex encodeUTF16(std::u16string_view units, UInt8* buffer, CFIndex maxLength, CFIndex* usedLength)
{
    CFIndex count = static_cast<CFIndex>(units.size());
    if (buffer != nullptr)
        count = std::min<CFIndex>(count, maxLength / 2);
    if (buffer != nullptr)
        std::memcpy(buffer, units.data(), static_cast<std::size_t>(count) * 2);
    *usedLength = count * 2;
    return count;
}

locale_t caseLocale()
{
    // Created once. If the C.UTF-8 locale is missing the result is null, and mapCase then leaves
    // non-ASCII units unchanged.
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

UniChar mapCase(UniChar unit, bool toUpper)
{
    // ASCII is mapped by hand, so it does not depend on the locale.
    if (unit < 0x80) {
        if (toUpper)
            return unit >= u'a' && unit <= u'z' ? unit - 32 : unit;
        return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit;
    }
    locale_t locale = caseLocale();
    if (isSurrogate(unit) || locale == nullptr)
        return unit;
    wint_t const mapped = toUpper ? towupper_l(unit, locale) : towlower_l(unit, locale);
    // Only one-to-one BMP mappings keep lengths and indexes unchanged.
    return mapped <= 0xFFFF && !isSurrogate(static_cast<UniChar>(mapped)) ? static_cast<UniChar>(mapped) : unit;
}

} // namespace

bool zvCFEncodingIsKnown(CFStringEncoding encoding)
{
    return encoding == kCFStringEncodingMacRoman || encoding == kCFStringEncodingUTF16 ||
           encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingUTF8;
}

bool zvCFDecode(UInt8 const* bytes, std::size_t count, CFStringEncoding encoding, std::u16string& out)
{
    if (!zvCFEncodingIsKnown(encoding))
        return false;
    // An odd byte count cannot be whole units, so it is refused before anything is written.
    if (encoding == kCFStringEncodingUTF16) {
        if (count % 2 != 0)
            return false;
        std::size_t const start = out.size();
        out.resize(start + count / 2);
        std::memcpy(out.data() + start, bytes, count);
        return true;
    }
    // A leading ASCII run is the same in ASCII, UTF-8 and Mac Roman, so it is copied straight into
    // units. Only the rest goes through iconv.
    std::size_t ascii = 0;
    while (ascii < count && bytes[ascii] < 0x80)
        ++ascii;
    if (ascii < count && encoding == kCFStringEncodingASCII)
        return false;
    std::size_t const start = out.size();
    out.append(bytes, bytes + ascii);
    // On any failure, out goes back to its old size, dropping the copied ASCII run as well.
    if (ascii == count || decodeWithIconv(bytes + ascii, count - ascii, encoding, out))
        return true;
    out.resize(start);
    return false;
}

void zvCFDecodeSystemText(char const* text, std::size_t length, std::u16string& out)
{
    auto bytes = reinterpret_cast<UInt8 const*>(text);
    // Tries UTF-8 first and falls back to Mac Roman. A failed UTF-8 attempt leaves out as it was,
    // so the fallback starts from the same point.
    if (!zvCFDecode(bytes, length, kCFStringEncodingUTF8, out))
        zvCFDecode(bytes, length, kCFStringEncodingMacRoman, out);
}

// Returns the number of units consumed and sets *usedLength to the bytes produced. A null buffer
// only measures. It stops early when the next character will not fit the buffer, or when a
// character cannot be encoded and lossByte is 0. A result below units.size() therefore means the
// text did not convert fully.
CFIndex zvCFEncode(std::u16string_view units, CFStringEncoding encoding, UInt8 lossByte, UInt8* buffer,
                   CFIndex maxLength, CFIndex* usedLength)
{
    *usedLength = 0;
    if (!zvCFEncodingIsKnown(encoding))
        return 0;
    if (encoding == kCFStringEncodingUTF16)
        return encodeUTF16(units, buffer, maxLength, usedLength);
    std::size_t index = 0;
    CFIndex written = 0;
    UInt8 character[8];
    while (index < units.size()) {
        UniChar const unit = units[index];
        std::size_t step = 1;
        std::size_t length;
        if (unit < 0x80) {
            character[0] = static_cast<UInt8>(unit);
            length = 1;
        } else {
            // A valid surrogate pair is encoded as one character. A lone surrogate is passed
            // alone, which encodeCharacter refuses.
            if (isHighSurrogate(unit) && index + 1 < units.size() && isLowSurrogate(units[index + 1]))
                step = 2;
            length = encodeCharacter(units.data() + index, step, encoding, character);
        }
        // The whole character, including both units of a pair, is replaced by a single lossByte.
        if (length == 0) {
            if (lossByte == 0)
                break;
            character[0] = lossByte;
            length = 1;
        }
        // A character is never written in part.
        if (buffer != nullptr && written + static_cast<CFIndex>(length) > maxLength)
            break;
        if (buffer != nullptr)
            std::memcpy(buffer + written, character, length);
        written += static_cast<CFIndex>(length);
        index += step;
    }
    *usedLength = written;
    return static_cast<CFIndex>(index);
}

// Appends ASCII runs directly and encodes the runs between them in chunks. Returns false as soon
// as a unit cannot be encoded with lossByte 0. Everything appended before that point stays in out.
bool zvCFAppendUTF8(std::string& out, std::u16string_view units, UInt8 lossByte)
{
    std::size_t index = 0;
    while (index < units.size()) {
        std::size_t run = index;
        while (run < units.size() && units[run] < 0x80)
            ++run;
        out.append(units.begin() + static_cast<std::ptrdiff_t>(index),
                   units.begin() + static_cast<std::ptrdiff_t>(run));
        if (run == units.size())
            break;
        // A stretch of at most 65 non-ASCII units (a pair is never cut) fits
        // the buffer at 3 bytes a unit.
        std::size_t end = run;
        while (end < units.size() && units[end] >= 0x80 && end - run < 64)
            ++end;
        if (end < units.size() && isHighSurrogate(units[end - 1]) && isLowSurrogate(units[end]))
            ++end;
        UInt8 bytes[256];
        CFIndex used = 0;
        CFIndex const done =
            zvCFEncode(units.substr(run, end - run), kCFStringEncodingUTF8, lossByte, bytes, sizeof bytes, &used);
        out.append(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(used));
        // The buffer cannot run short, so fewer units done means a character could not be encoded.
        if (done < static_cast<CFIndex>(end - run))
            return false;
        index = end;
    }
    return true;
}

UniChar zvCFToLower(UniChar unit)
{
    return mapCase(unit, false);
}
