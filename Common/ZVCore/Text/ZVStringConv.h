#pragma once
// Text conversion between the core's wide text (one code point per wchar_t)
// and the UTF-8 it sends on the wire and writes to files, plus the narrow
// "ASCII" conversions, trimming and case changes. All functions are
// stateless and re-entrant; case changes and narrowing follow the classic
// locale. The string forms never throw for bad input: a conversion that
// fails (only memory can) gives an empty string.
#include <string>

class ZVIOBuffer;

std::wstring A2Wstring(char const* utf8);
std::wstring A2Wstring(std::string const& utf8);
std::wstring A2Wstring(char c);

std::string W2Astring(wchar_t const* text);
std::string W2Astring(std::wstring const& text);
std::string W2Astring(wchar_t c);

// One wide character per byte; bytes above 0x7F become -128..-1.
std::wstring ASCII2Wstring(std::string const& text);
std::wstring ASCII2Wstring(char const* text);
std::wstring ASCII2Wstring(char c);

// One byte per character; anything outside 0..127 becomes replacement.
std::string W2ASCIIstring(std::wstring const& text, char replacement);
std::string W2ASCIIstring(wchar_t const* text, char replacement);
std::string W2ASCIIstring(wchar_t c, char replacement);
std::string W2ASCIIlocalestring(std::wstring const& text, char replacement);
std::string W2ASCIIlocalestring(wchar_t const* text, char replacement);
std::string W2ASCIIlocalestring(wchar_t c, char replacement);

// The characters the narrow trims remove, and the core's key=value texts.
inline constexpr char kZVTrimSet[] = "\n\t\v\b\r\f ";

// Trim in place over kZVTrimSet (narrow) or the given set (wide); return a
// copy of the result.
std::string TrimLeft(std::string& text);
std::string TrimRight(std::string& text);
std::wstring TrimLeft(std::wstring& text, wchar_t const* set);
std::wstring TrimRight(std::wstring& text, wchar_t const* set);

// Case changes in place (ASCII letters only); return the same string.
std::wstring& ToLower(std::wstring& text);
std::string& ToLower(std::string& text);
std::wstring& ToLowerADS(std::wstring& text);
std::string& ToUpper(std::string& text);

// UTF-8 -> wide text, NUL-terminated, in out. A null text leaves out
// untouched. Each invalid sequence (a stray or broken byte, an overlong
// form, a surrogate, a value beyond U+10FFFF, a sequence cut short by the
// NUL) becomes one U+FFFD and the decoding goes on at the byte that broke
// it; the decoder never reads past the terminating NUL. 0, or 3 when memory runs out (or the size overflows).
int UTF8ToWChar(char const* utf8, ZVIOBuffer& out);

// Wide text -> UTF-8, NUL-terminated, in out; out's length is the bytes
// written plus the NUL. The counted form converts exactly count values,
// embedded 0 characters included; values above 0x10FFFF are dropped.
// 0, or 3 when memory runs out (or the size overflows).
int WCharToUTF8(wchar_t const* text, ZVIOBuffer& out);
int WCharToUTF8(wchar_t const* values, unsigned long count, ZVIOBuffer& out);
