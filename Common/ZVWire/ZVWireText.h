#pragma once
// What every HTTP header reader of the project reads the same way: field
// names that ignore ASCII case, the strict Content-Length, and the header
// cap. Pure functions on bytes; no locale is consulted.
#include <cstddef>
#include <cstdint>
#include <string_view>

// The largest header (first line, fields and empty line) a reader takes;
// anything longer is malformed, so a hostile peer cannot grow a buffer.
inline constexpr std::size_t kZVMaxHttpHeaderBytes = 64 * 1024;
// The largest body a reader holds whole, and the largest chunk of a chunked
// one: a hostile length is refused before anything is allocated for it.
inline constexpr std::size_t kZVMaxHttpBodyBytes = 16 * 1024 * 1024;

// Negative, 0 or positive in the order strcasecmp gives in the classic
// locale (only A to Z fold; a proper prefix sorts first).
int zvCompareFieldNames(std::string_view a, std::string_view b);
bool zvSameFieldName(std::string_view a, std::string_view b);

// A Content-Length value: one or more decimal digits and nothing else,
// whose value is at most limit. Signs, spaces, junk and values that would
// not fit 64 bits are refused (false, length untouched), never wrapped.
bool zvReadDecimalLength(std::string_view text, std::uint64_t limit, std::uint64_t& length);
