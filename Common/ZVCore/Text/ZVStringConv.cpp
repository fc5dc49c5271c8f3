#include "ZVStringConv.h"

#include "ZVIOBuffer.h"
#include "ZVResultCodes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

wchar_t const kReplacementCharacter = 0xFFFD;

// The classic locale's rules, written out: glibc's "C" locale widens bytes
// above 0x7F to WEOF, where the product wants the signed char value.
wchar_t widenClassic(char c)
{
    return static_cast<wchar_t>(static_cast<signed char>(c));
}

char narrowClassic(wchar_t c, char replacement)
{
    return c >= 0 && c <= 0x7F ? static_cast<char>(c) : replacement;
}

template <typename Char>
Char lowerClassic(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
Char upperClassic(Char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <typename String, typename Char>
String trimLeft(String& text, Char const* set)
{
    auto const first = text.find_first_not_of(set);
    if (first == String::npos)
        text.clear();
    else if (first != 0)
        text.erase(0, first);
    return text;
}

template <typename String, typename Char>
String trimRight(String& text, Char const* set)
{
    auto const last = text.find_last_not_of(set);
    if (last == String::npos)
        text.clear();
    else
        text.erase(last + 1);
    return text;
}

std::string narrowString(std::wstring const& text, char replacement)
{
    std::string result(text.size(), '\0');
    std::transform(text.begin(), text.end(), result.begin(),
                   [replacement](wchar_t c) { return narrowClassic(c, replacement); });
    return result;
}

} // namespace

std::wstring A2Wstring(char const* utf8)
{
    if (utf8 == nullptr)
        return {};
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    if (UTF8ToWChar(utf8, buffer) != eRC_Success || buffer.length() == 0)
        return {};
    return std::wstring(reinterpret_cast<wchar_t const*>(buffer.data()));
}

std::wstring A2Wstring(std::string const& utf8)
{
    return A2Wstring(utf8.c_str());
}

std::wstring A2Wstring(char c)
{
    char const text[] = {c, '\0'};
    return A2Wstring(text);
}

std::string W2Astring(wchar_t const* text)
{
    if (text == nullptr)
        return {};
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    if (WCharToUTF8(text, buffer) != eRC_Success || buffer.length() == 0)
        return {};
    // A negative value may have become a 0 byte: the text ends there.
    char const* bytes = reinterpret_cast<char const*>(buffer.data());
    return std::string(bytes, strnlen(bytes, buffer.length()));
}

std::string W2Astring(std::wstring const& text)
{
    return W2Astring(text.c_str());
}

std::string W2Astring(wchar_t c)
{
    wchar_t const text[] = {c, L'\0'};
    return W2Astring(text);
}

std::wstring ASCII2Wstring(std::string const& text)
{
    std::wstring result;
    result.reserve(text.size());
    for (char c : text)
        result.push_back(widenClassic(c));
    return result;
}

std::wstring ASCII2Wstring(char const* text)
{
    return text == nullptr ? std::wstring() : ASCII2Wstring(std::string(text));
}

std::wstring ASCII2Wstring(char c)
{
    return ASCII2Wstring(std::string(1, c));
}

std::string W2ASCIIstring(std::wstring const& text, char replacement)
{
    return narrowString(text, replacement);
}

std::string W2ASCIIstring(wchar_t const* text, char replacement)
{
    return text == nullptr ? std::string() : narrowString(text, replacement);
}

std::string W2ASCIIstring(wchar_t c, char replacement)
{
    return narrowString(std::wstring(1, c), replacement);
}

// Narrowing never consults the global locale here, so the explicitly
// classic form gives the same bytes.
std::string W2ASCIIlocalestring(std::wstring const& text, char replacement)
{
    return narrowString(text, replacement);
}

std::string W2ASCIIlocalestring(wchar_t const* text, char replacement)
{
    return W2ASCIIstring(text, replacement);
}

std::string W2ASCIIlocalestring(wchar_t c, char replacement)
{
    return W2ASCIIstring(c, replacement);
}

std::string TrimLeft(std::string& text)
{
    return trimLeft(text, kZVTrimSet);
}

std::string TrimRight(std::string& text)
{
    return trimRight(text, kZVTrimSet);
}

std::wstring TrimLeft(std::wstring& text, wchar_t const* set)
{
    return trimLeft(text, set);
}

std::wstring TrimRight(std::wstring& text, wchar_t const* set)
{
    return trimRight(text, set);
}

std::wstring& ToLower(std::wstring& text)
{
    std::transform(text.begin(), text.end(), text.begin(), lowerClassic<wchar_t>);
    return text;
}

std::string& ToLower(std::string& text)
{
    std::transform(text.begin(), text.end(), text.begin(), lowerClassic<char>);
    return text;
}

std::wstring& ToLowerADS(std::wstring& text)
{
    return ToLower(text);
}

std::string& ToUpper(std::string& text)
{
    std::transform(text.begin(), text.end(), text.begin(), upperClassic<char>);
    return text;
}

namespace {

// 0 for a byte that can never begin a sequence (a continuation byte, a
// lead of an overlong two-byte form, or one beyond U+10FFFF).
unsigned long sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

struct ByteRange
{
    unsigned char low;
    unsigned char high;
};

// The second byte's range is narrower after some leads: what lies outside
// it would be an overlong form, a surrogate or beyond U+10FFFF.
ByteRange continuationRange(unsigned char lead, unsigned long index)
{
    if (index == 1) {
        switch (lead) {
        case 0xE0:
            return {0xA0, 0xBF};
        case 0xED:
            return {0x80, 0x9F};
        case 0xF0:
            return {0x90, 0xBF};
        case 0xF4:
            return {0x80, 0x8F};
        default:
            break;
        }
    }
    return {0x80, 0xBF};
}

// The bytes of the sequence that are well formed, of the length its lead
// announces: length itself when it is whole. A broken sequence is replaced
// by one U+FFFD up to the byte that breaks it, which then starts afresh.
unsigned long wellFormedBytes(unsigned char const* in, unsigned long available, unsigned long length)
{
    for (unsigned long k = 1; k < length; ++k) {
        ByteRange const range = continuationRange(in[0], k);
        if (k >= available || in[k] < range.low || in[k] > range.high)
            return k;
    }
    return length;
}

wchar_t decodeSequence(unsigned char const* in, unsigned long length)
{
    auto const low6 = [in](unsigned long i) { return static_cast<std::uint32_t>(in[i] & 0x3F); };
    std::uint32_t value = 0;
    switch (length) {
    case 1:
        value = in[0];
        break;
    case 2:
        value = (in[0] & 0x1Fu) << 6 | low6(1);
        break;
    case 3:
        value = (in[0] & 0x0Fu) << 12 | low6(1) << 6 | low6(2);
        break;
    default:
        value = (in[0] & 0x07u) << 18 | low6(1) << 12 | low6(2) << 6 | low6(3);
        break;
    }
    return static_cast<wchar_t>(value);
}

bool isAsciiBlock(unsigned char const* in)
{
    std::uint64_t block;
    std::memcpy(&block, in, sizeof block);
    return (block & 0x8080808080808080ULL) == 0;
}

// Decodes the n bytes before the NUL and terminates the output. Each
// invalid sequence becomes one U+FFFD and never takes the bytes after it,
// so a blank or a separator keeps its meaning; a sequence cut short by the
// NUL is one more of them.
void decodeUTF8(unsigned char const* in, unsigned long n, wchar_t* out)
{
    unsigned long i = 0;
    while (i < n) {
        // Plain ASCII runs dominate real text; take them eight at a time.
        if (n - i >= 8 && isAsciiBlock(in + i)) {
            for (int k = 0; k < 8; ++k)
                out[k] = in[i + k];
            out += 8;
            i += 8;
            continue;
        }
        unsigned long const length = sequenceLength(in[i]);
        unsigned long const whole = length == 0 ? 1 : wellFormedBytes(in + i, n - i, length);
        *out++ = whole == length ? decodeSequence(in + i, length) : kReplacementCharacter;
        i += whole;
    }
    *out = L'\0';
}

} // namespace

int UTF8ToWChar(char const* utf8, ZVIOBuffer& out)
{
    if (utf8 == nullptr)
        return eRC_Success;
    unsigned long const n = std::strlen(utf8);
    // Room for two wide characters per byte and the NUL, so no growing later.
    if (n >= ULONG_MAX / 8)
        return eRC_OutOfMemory;
    int const result = out.SetLength(8 * (n + 1));
    if (result != eRC_Success)
        return result;
    decodeUTF8(reinterpret_cast<unsigned char const*>(utf8), n, reinterpret_cast<wchar_t*>(out.data()));
    return eRC_Success;
}

namespace {

// Bytes that the value takes; 0 for values beyond U+10FFFF, which are
// dropped. Negative values (widened bytes above 0x7F) take one byte.
unsigned long encodedLength(std::int32_t c)
{
    return c <= 0x7F ? 1 : c <= 0x7FF ? 2 : c <= 0xFFFF ? 3 : c <= 0x10FFFF ? 4 : 0;
}

void encodeValue(std::int32_t c, unsigned long length, unsigned char* out)
{
    auto const byte = [](std::int32_t v) { return static_cast<unsigned char>(v); };
    switch (length) {
    case 0:
        break;
    case 1:
        out[0] = byte(c);
        break;
    case 2:
        out[0] = byte(0xC0 | ((c >> 6) & 0x1F));
        out[1] = byte(0x80 | (c & 0x3F));
        break;
    case 3:
        out[0] = byte(0xE0 | ((c >> 12) & 0x0F));
        out[1] = byte(0x80 | ((c >> 6) & 0x3F));
        out[2] = byte(0x80 | (c & 0x3F));
        break;
    default:
        out[0] = byte(0xF0 | ((c >> 18) & 0x07));
        out[1] = byte(0x80 | ((c >> 12) & 0x3F));
        out[2] = byte(0x80 | ((c >> 6) & 0x3F));
        out[3] = byte(0x80 | (c & 0x3F));
        break;
    }
}

// Encodes while each character and a NUL after it fit in capacity; false
// when one does not. written: the bytes encoded so far.
bool encodeUTF8(wchar_t const* values, unsigned long count, unsigned char* out, unsigned long capacity,
                unsigned long& written)
{
    written = 0;
    for (unsigned long i = 0; i < count; ++i) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): clang-tidy 14 takes wchar_t for a char; it holds a code point.
        std::int32_t const c = values[i];
        unsigned long const length = encodedLength(c);
        if (capacity - written <= length)
            return false;
        encodeValue(c, length, out + written);
        written += length;
    }
    return true;
}

} // namespace

int WCharToUTF8(wchar_t const* text, ZVIOBuffer& out)
{
    if (text == nullptr)
        return eRC_Success;
    return WCharToUTF8(text, std::wcslen(text), out);
}

int WCharToUTF8(wchar_t const* values, unsigned long count, ZVIOBuffer& out)
{
    if (values == nullptr)
        return eRC_Success;
    if (count > (ULONG_MAX - 2) / 2)
        return eRC_OutOfMemory;
    // Two bytes per character first; text that needs more grows the buffer
    // eightfold and starts again.
    int result = out.SetLength(2 * count + 2);
    unsigned long written = 0;
    while (result == eRC_Success && !encodeUTF8(values, count, out.data(), out.size(), written)) {
        unsigned long const base = std::max(written, 1UL);
        result = base > ULONG_MAX / 8 ? static_cast<int>(eRC_OutOfMemory) : out.SetLength(8 * base);
    }
    if (result != eRC_Success)
        return result;
    out.data()[written] = 0;
    // A shrink that fails leaves a longer buffer holding the same text.
    (void)out.SetLength(written + 1);
    return eRC_Success;
}
