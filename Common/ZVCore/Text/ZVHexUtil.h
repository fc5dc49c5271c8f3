#pragma once
// Bytes as hexadecimal text and back. Stateless and re-entrant.
#include <string>

class ZVIOBuffer;

// The digits written, upper case, indexed by nibble.
inline constexpr char kZVHexDigits[] = "0123456789ABCDEF";

// Appends two upper-case digits per byte, high nibble first; nothing for
// null bytes or a count of 0.
void zvBinToHexStr(unsigned char const* bytes, unsigned long count, std::wstring& out);

// "0"-"9", "A"-"F", "a"-"f" (nothing else, nothing above 255).
bool zvIsHexDigit(wchar_t c);
// The digit's value 0..15; 0 for any other character.
unsigned char zvHexToBin(wchar_t digit);

// Each pair of characters becomes one byte in out (a non-digit counts as 0,
// a last unpaired character is ignored); out's length is length(text) / 2.
// An empty text leaves out alone. 0, or 3 when memory runs out (out's
// length is then 0).
int zvHexStrToBin(std::wstring const& text, ZVIOBuffer& out);
