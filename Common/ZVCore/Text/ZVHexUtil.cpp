/*
 * Turns bytes into upper-case hexadecimal digits through kZVHexDigits and pairs of digits back
 * into bytes in a ZVIOBuffer. The decoding relies on zvHexToBin giving 0 for a non-digit rather
 * than rejecting the text.
 */
#include "ZVHexUtil.h"

#include "ZVIOBuffer.h"
#include "ZVResultCodes.h"

void zvBinToHexStr(unsigned char const* bytes, unsigned long count, std::wstring& out)
{
    if (bytes == nullptr || count == 0)
        return;
    out.reserve(out.size() + 2 * count);
    for (unsigned long i = 0; i < count; ++i) {
        // Example: byte 0x3C gives digit 3 from 0x3C >> 4 and digit C from 0x3C & 0x0F.
        out.push_back(static_cast<wchar_t>(kZVHexDigits[bytes[i] >> 4]));
        out.push_back(static_cast<wchar_t>(kZVHexDigits[bytes[i] & 0x0F]));
    }
}

bool zvIsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

unsigned char zvHexToBin(wchar_t digit)
{
    if (digit >= L'0' && digit <= L'9')
        return static_cast<unsigned char>(digit - L'0');
    if (digit >= L'A' && digit <= L'F')
        return static_cast<unsigned char>(digit - L'A' + 10);
    if (digit >= L'a' && digit <= L'f')
        return static_cast<unsigned char>(digit - L'a' + 10);
    return 0;
}

int zvHexStrToBin(std::wstring const& text, ZVIOBuffer& out)
{
    if (text.empty())
        return eRC_Success;
    // Integer division drops a last unpaired character: "ABC" yields the single byte 0xAB.
    unsigned long const count = text.size() / 2;
    int const result = out.SetLength(count);
    if (result != eRC_Success) {
        // Resetting the length to 0 means out never holds part of a result after a failure.
        out.SetLength(0);
        return result;
    }
    unsigned char* bytes = out.data();
    for (unsigned long i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(zvHexToBin(text[2 * i]) << 4 | zvHexToBin(text[2 * i + 1]));
    return eRC_Success;
}
