#pragma once
// Splitting, joining, comparing and testing text. Re-entrant; digits are
// ASCII "0"-"9" only.
#include <string>
#include <vector>

// pieces becomes every part between separators, empty parts included (an
// empty text gives one empty piece). An empty separator gives the whole
// text as the one piece.
void zvSplit(std::vector<std::wstring>& pieces, std::wstring const& text, std::wstring const& separator);
// numbers becomes the leading number of every piece (0 for an empty one);
// an empty text gives none.
void zvSplit(std::vector<unsigned long>& numbers, std::wstring const& text, std::wstring const& separator);
// out becomes the pieces with the separator between neighbours.
void zvJoin(std::vector<std::wstring> const& pieces, std::wstring& out, std::wstring const& separator);
void zvJoin(std::vector<unsigned long> const& numbers, std::wstring& out, std::wstring const& separator);

// -1, 0 or 1 (wcsicmp); the narrow form gives strcasecmp's own result.
int CompareNoCase(std::wstring const& a, std::wstring const& b);
int CompareNoCase(std::string const& a, std::string const& b);

bool zvStartsWithDigit(std::wstring const& text);
// Not empty and digits only.
bool zvOnlyDigits(std::wstring const& text);
bool zvOnlyDigits(std::string const& text);
// A short DOS name: not empty, no space, at most 8 characters without a "."
// or 12 with one, and at most 3 after the first ".".
bool zvFileNameIs_8_3(std::wstring const& name);

// Appends to out (not cleared) the characters XML 1.0 allows below
// 0x10000: 0x9, 0xA, 0xD, 0x20-0xD7FF, 0xE000-0xFFFD. Null does nothing.
void zvRemoveInvalidXMLCharacters(wchar_t const* text, std::wstring& out);
