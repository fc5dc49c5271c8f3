/*
 * Converts percent escapes. Replacing them turns the string into UTF-8, decodes the escapes byte
 * by byte, and reads the result back as UTF-8. Adding them encodes the string in the given
 * encoding, then writes each byte either as itself or as "%XX".
 */
#include "CFURL.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"

#include <string_view>

namespace {

// The punctuation that isLegalInURL accepts besides letters and digits. "%" is not in it, so "%"
// is escaped unless it is in charactersToLeaveUnescaped.
constexpr std::string_view kLegalPunctuation = "-._~:/?#[]@!$&'()*+,;=";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A null or non-string set contains nothing. Each byte is looked up as a single UTF-16 unit.
bool inSet(CFStringRef set, unsigned char character)
{
    ZVCFString const* characters = zvCFCast<ZVCFString>(set);
    return characters != nullptr && characters->text.find(static_cast<char16_t>(character)) != std::u16string::npos;
}

bool isLegalInURL(unsigned char character)
{
    bool const alphanumeric = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                              (character >= '0' && character <= '9');
    return alphanumeric ||
           (character != 0 && kLegalPunctuation.find(static_cast<char>(character)) != std::string_view::npos);
}

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : -1;
}

// The decoded bytes of text; false for a malformed escape.
bool decodeEscapes(std::string const& text, CFStringRef leaveEscaped, std::string& out)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            out += text[index];
            continue;
        }
        // An escape needs two characters after the "%". A trailing "%4", or a non-hex digit as in
        // "%zz", fails the whole decode.
        int const high = index + 2 < text.size() ? hexValue(text[index + 1]) : -1;
        int const low = high >= 0 ? hexValue(text[index + 2]) : -1;
        if (low < 0)
            return false;
        // For example, "%41" gives the byte 0x41.
        auto const byte = static_cast<unsigned char>(high * 16 + low);
        // Only ASCII bytes can be left escaped. The three characters are copied as written,
        // keeping the case of their digits.
        if (byte < 0x80 && inSet(leaveEscaped, byte))
            out.append(text, index, 3);
        else
            out += static_cast<char>(byte);
        index += 2;
    }
    return true;
}

CFStringRef stringFromUTF8(std::string const& bytes)
{
    std::u16string units;
    if (!zvCFDecode(reinterpret_cast<UInt8 const*>(bytes.data()), bytes.size(), kCFStringEncodingUTF8, units))
        return nullptr;
    return zvCFStringCreate(std::move(units));
}

} // namespace

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped)
{
    ZVCFString const* original = zvCFCast<ZVCFString>(originalString);
    if (original == nullptr)
        return nullptr;
    // A null set returns a copy without looking at the escapes.
    if (charactersToLeaveEscaped == nullptr)
        return zvCFStringCreate(original->text);
    std::string text;
    std::string decoded;
    // A lossByte of 0 makes an unpaired surrogate fail the conversion.
    if (!zvCFAppendUTF8(text, original->text, 0) || !decodeEscapes(text, charactersToLeaveEscaped, decoded))
        return nullptr;
    return stringFromUTF8(decoded);
}

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding)
{
    ZVCFString const* original = zvCFCast<ZVCFString>(originalString);
    if (original == nullptr || encoding == kCFStringEncodingUTF16)
        return nullptr;
    CFIndex size = 0;
    // The measuring pass must consume every unit. Otherwise some character does not exist in the
    // encoding.
    if (zvCFEncode(original->text, encoding, 0, nullptr, 0, &size) != static_cast<CFIndex>(original->text.size()))
        return nullptr;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zvCFEncode(original->text, encoding, 0, reinterpret_cast<UInt8*>(bytes.data()), size, &size);
    std::u16string escaped;
    for (char const character : bytes) {
        auto const byte = static_cast<unsigned char>(character);
        // For ASCII bytes, charactersToLeaveUnescaped overrides everything else. A byte of 0x80 or
        // above is never in URL punctuation, so it is always escaped.
        bool const keep = (byte < 0x80 && inSet(charactersToLeaveUnescaped, byte)) ||
                          (isLegalInURL(byte) && !inSet(legalURLCharactersToBeEscaped, byte));
        if (keep) {
            escaped += static_cast<char16_t>(byte);
            continue;
        }
        escaped += u'%';
        // For example, the byte 0xE9 becomes "%E9".
        escaped += static_cast<char16_t>(kHexDigits[byte >> 4]);
        escaped += static_cast<char16_t>(kHexDigits[byte & 15]);
    }
    return zvCFStringCreate(std::move(escaped));
}
