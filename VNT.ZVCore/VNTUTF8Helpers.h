#pragma once
// UTF-8 and wide text (one code point per 4-byte wchar_t) for the second
// transport. Decoding is the core's: each invalid sequence becomes U+FFFD.
// Encoding refuses what is no code point instead of dropping it, so text
// never loses characters without a word. Stateless and re-entrant.
#include "VNTIOInterfaces.h"
#include "ZVStringConv.h"

namespace VNTZVCore {

// UTF-8 to NUL-terminated wide text in out; 0, or 3 when memory runs out.
using ::UTF8ToWChar;

// Wide text to NUL-terminated UTF-8 in out. 5 (out untouched) when a value
// lies outside 0..0x10FFFF; 3 when memory runs out; else 0. The counted form
// converts exactly count values, embedded 0 characters included. Call them
// qualified: the core's forms, which drop such values, share the argument
// types and are found too.
int WCharToUTF8(wchar_t const* text, ZVIOBuffer& out);
int WCharToUTF8(wchar_t const* text, unsigned long count, ZVIOBuffer& out);

// True when every one of the count values is a code point (0..0x10FFFF).
bool IsCodePointText(wchar_t const* text, unsigned long count);

} // namespace VNTZVCore
