#pragma once
// Narrow-text helpers of the Mac client layer: case-insensitive compare,
// leading numbers, "r,g,b" colours and percent-escaped URI text. Stateless;
// safe on any thread. Case follows the classic locale (only ASCII letters
// change).
#include <cstdint>
#include <string>
#include <string_view>

class zvCAutoPtr;

struct ZVRGBColorT
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// -1, 0 or 1 comparing upper-cased bytes; a prefix sorts first.
int zvCompareNoCase(std::string_view a, std::string_view b);

// The decimal number the text starts with, read as atol reads it: blanks
// and a sign may precede the digits and whatever follows them is ignored
// ("42abc" is 42). No number, or one beyond long's range, gives 0.
long zvLeadingNumber(std::string const& text);

// "r,g,b" into the colour, each number cut to its low 8 bits; what is
// missing stays 0 (also all three when the text starts with "," or has none).
void zvRGBFromString(std::string& text, ZVRGBColorT& color);

// Decodes every percent escape of the UTF-8 URI; a non-empty result goes
// into a new cleared block of out as Mac Roman text. Throws zvCException:
// -50 for a null URI or a text that cannot be made or decoded, -108 when
// the block cannot be had.
void zvDecodeURICString(char const* uri, zvCAutoPtr& out);

// The UTF-8 part with every percent escape decoded, as wide text in out
// (cleared first). False for a null part or when the text cannot be made,
// decoded or converted; an empty part gives true.
bool zvUnescapeURIPart(char const* szEscapedURIPart, std::wstring& out);
bool zvUnescapeURIPart(std::string const& escapedURIPart, std::wstring& out);
