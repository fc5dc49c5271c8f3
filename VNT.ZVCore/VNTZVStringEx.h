#pragma once
// Trimming and the narrow/wide conversions of the second transport. The
// UTF-8 forms ("A") go through VNTUTF8Helpers; the "ASCII" forms map single
// bytes: widened as the classic locale does, narrowed through the global
// locale's std::ctype<wchar_t> facet, or the classic one's for the
// "locale" forms. A null pointer or a refused
// conversion gives an empty string; nothing throws but memory.
#include "ZVStringConv.h"

#include <string>

namespace VNTZVCore {

// Trim in place over "\n\t\v\b\r\f " (narrow) or the given NUL-terminated
// set (wide); return a copy of the result.
using ::TrimLeft;
using ::TrimRight;

// UTF-8 to wide text; each invalid sequence becomes U+FFFD.
using ::A2Wstring;

// Wide text to UTF-8; empty when a value is no code point (see
// WCharToUTF8), so an unencodable character is never silently dropped.
std::string W2Astring(std::wstring const& text);
std::string W2Astring(wchar_t const* text);
std::string W2Astring(wchar_t c);

// Every byte widened as the classic locale widens it (a byte above 0x7F to
// a negative value), whatever the global locale: ASCII text reads the same
// in every program.
using ::ASCII2Wstring;

// Every character narrowed by the global locale's facet; dflt for those it
// cannot narrow.
std::string W2ASCIIstring(std::wstring const& text, char dflt);
std::string W2ASCIIstring(wchar_t const* text, char dflt);
std::string W2ASCIIstring(wchar_t c, char dflt);

// The same narrowing by the classic locale, whatever the global one is.
using ::W2ASCIIlocalestring;

} // namespace VNTZVCore
