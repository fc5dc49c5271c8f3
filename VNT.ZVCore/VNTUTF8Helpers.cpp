/*
 * Wraps the core's UTF-8 encoder so that wide text holding any value outside 0..0x10FFFF is
 * refused with eRC_InvalidArgument before anything is converted; a null text succeeds and leaves
 * out as it was.
 */
#include "VNTUTF8Helpers.h"

#include "VNTResultCodes.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace VNTZVCore {

bool IsCodePointText(wchar_t const* text, unsigned long count)
{
    // Taken as unsigned, a negative wchar_t lies above U+10FFFF as well.
    return std::all_of(text, text + count, [](wchar_t c) { return static_cast<std::uint32_t>(c) <= 0x10FFFF; });
}

int WCharToUTF8(wchar_t const* text, ZVIOBuffer& out)
{
    if (text == nullptr)
        return eRC_Success;
    // The NUL-terminated form measures the text and goes through the counted form, so both share
    // one code point check.
    return VNTZVCore::WCharToUTF8(text, std::wcslen(text), out);
}

int WCharToUTF8(wchar_t const* text, unsigned long count, ZVIOBuffer& out)
{
    if (text == nullptr)
        return eRC_Success;
    if (!IsCodePointText(text, count))
        return eRC_InvalidArgument;
    return ::WCharToUTF8(text, count, out);
}

} // namespace VNTZVCore
