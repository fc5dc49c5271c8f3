/*
 * Narrow-text helpers over the C library and CoreFoundation: a byte-wise case-insensitive compare,
 * a strtol reader of leading numbers that the colour parser uses per component, and percent-escape
 * decoding that builds a CFString from UTF-8, decodes it and copies it out.
 */
#include "zvTextUtils.h"

#include "CoreFoundation.h"
#include "zvCAutoPtr.h"
#include "zvCException.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Keeps the low 8 bits, so "300" gives 44 and "-1" gives 255.
std::uint8_t lowByte(std::string const& text)
{
    return static_cast<std::uint8_t>(zvLeadingNumber(text));
}

// The text with every percent escape decoded; null when it is not UTF-8
// or an escape does not decode.
CFStringRef copyUnescaped(CFStringRef escaped)
{
    // An empty set of characters to leave escaped decodes every escape; the caller owns the
    // result.
    return CFURLCreateStringByReplacingPercentEscapes(nullptr, escaped, CFSTR(""));
}

} // namespace

int zvCompareNoCase(std::string_view a, std::string_view b)
{
    // Only the shared prefix is compared: "abc" against "ABD" differs at c/D and gives -1, while
    // "ab" against "ABC" falls to the length test and gives -1.
    std::size_t const common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        int const x = std::toupper(static_cast<unsigned char>(a[i]));
        int const y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

long zvLeadingNumber(std::string const& text)
{
    // Cleared so that an ERANGE left by an earlier call is not read as this one's overflow.
    errno = 0;
    char* end = nullptr;
    long const value = std::strtol(text.c_str(), &end, 10);
    // end at the start means no digits were read.
    return end == text.c_str() || errno == ERANGE ? 0 : value;
}

void zvRGBFromString(std::string& text, ZVRGBColorT& color)
{
    color = ZVRGBColorT{0, 0, 0};
    std::size_t const first = text.find(',');
    if (first == std::string::npos || first == 0)
        return;
    color.red = lowByte(text.substr(0, first));
    // For "10,20,30", first is 2 and second is 5, so green comes from offset 3 with length 2 and
    // blue from offset 6; "10,20" has no second comma and returns with green still 0.
    std::size_t const second = text.find(',', first + 1);
    if (second == std::string::npos)
        return;
    color.green = lowByte(text.substr(first + 1, second - first - 1));
    color.blue = lowByte(text.substr(second + 1));
}

void zvDecodeURICString(char const* uri, zvCAutoPtr& out)
{
    if (uri == nullptr)
        throw zvCException(kParamErr, "zvDecodeURICString: source URI is NULL.", __FILE__, __LINE__);
    zvCFRef encoded(zvCFAssume, CFStringCreateWithCString(nullptr, uri, kCFStringEncodingUTF8));
    if (encoded.get() == nullptr)
        throw zvCException(kParamErr, "zvDecodeURICString: Can't create Encoded URI CFString.", __FILE__, __LINE__);
    CFStringRef const decoded = copyUnescaped(encoded.get());
    // Owned before the null test, so the string is released on every later path; an empty result
    // then returns with out untouched.
    zvCFRef decodedOwner(zvCFAssume, decoded);
    if (decoded == nullptr)
        throw zvCException(kParamErr, "zvDecodeURICString: Can't create Decoded URI CFString.", __FILE__, __LINE__);
    CFIndex const length = CFStringGetLength(decoded);
    if (length == 0)
        return;
    // Mac Roman takes one byte per UTF-16 unit, so length + 1 always holds it.
    unsigned long const size = static_cast<unsigned long>(length) + 1;
    out.zvAllocate(size);
    if (out.zvGet() == nullptr)
        throw zvCException(kOutOfMemoryErr, "zvDecodeURICString: Can't allocate output buffer - out of memory.",
                           __FILE__, __LINE__);
    zvGetCString(decoded, out.zvGet(), static_cast<unsigned int>(std::min<unsigned long>(size, UINT_MAX)));
}

bool zvUnescapeURIPart(char const* szEscapedURIPart, std::wstring& out)
{
    bool result = false;
    // The tracer gets result's address, so each path sets it before returning.
    zvCFunctionTracer tracer("zvUnescapeURIPart", &result, zvCFunctionTracer::eZVRetBool);
    if (szEscapedURIPart == nullptr) {
        tracer.Trace("szEscapedURIPart is NULL.", true);
        return result;
    }
    // Cleared after the null check, so a null part leaves out as it was.
    out.clear();
    if (szEscapedURIPart[0] == '\0')
        return result = true;
    zvCFRef escaped(zvCFAssume, CFStringCreateWithCString(nullptr, szEscapedURIPart, kCFStringEncodingUTF8));
    if (escaped.get() == nullptr) {
        tracer.Trace("arefEscapedURIPart is NULL.", true);
        return result;
    }
    zvCFRef unescaped(zvCFAssume, copyUnescaped(escaped.get()));
    if (unescaped.get() == nullptr) {
        tracer.Trace("arefUnescapedURIPart is NULL.", true);
        return result;
    }
    result = zvGetWString(unescaped.get(), out);
    if (!result)
        tracer.Trace("zvGetWString() failed.", true);
    return result;
}

bool zvUnescapeURIPart(std::string const& escapedURIPart, std::wstring& out)
{
    // c_str is never null; an embedded NUL ends the part there.
    return zvUnescapeURIPart(escapedURIPart.c_str(), out);
}
