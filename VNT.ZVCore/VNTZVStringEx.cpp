/*
 * Converts wide text to narrow text in two ways: to UTF-8 through the global helper after a
 * code-point check, and byte by byte through the global locale's wide ctype facet.
 */
#include "VNTZVStringEx.h"

#include "VNTUTF8Helpers.h"

#include <cwchar>
#include <locale>

namespace VNTZVCore {

namespace {

std::ctype<wchar_t> const& globalFacet()
{
    // The facet comes from a copy of the global locale taken at each call, so a later change of
    // the global locale affects later calls.
    return std::use_facet<std::ctype<wchar_t>>(std::locale());
}

} // namespace

std::string W2Astring(wchar_t const* text)
{
    // A null pointer, or text holding a value that is no code point, yields an empty string rather
    // than a partial conversion.
    if (text == nullptr || !IsCodePointText(text, std::wcslen(text)))
        return {};
    return ::W2Astring(text);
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

std::string W2ASCIIstring(std::wstring const& text, char dflt)
{
    // narrow writes exactly one byte per wide character, so the result is sized to the text before
    // the call.
    std::string result(text.size(), '\0');
    globalFacet().narrow(text.data(), text.data() + text.size(), dflt, result.data());
    return result;
}

std::string W2ASCIIstring(wchar_t const* text, char dflt)
{
    return text == nullptr ? std::string() : W2ASCIIstring(std::wstring(text), dflt);
}

std::string W2ASCIIstring(wchar_t c, char dflt)
{
    return W2ASCIIstring(std::wstring(1, c), dflt);
}

} // namespace VNTZVCore
