/*
 * Splits text at a separator and joins pieces back, in wide-string and unsigned-number forms,
 * compares case-insensitively and tests text for digits, short DOS names and characters XML
 * allows. The number forms go through the string forms: split parses each string piece, and join
 * formats each number first. No function keeps state between calls.
 */
#include "ZVTextUtil.h"

#include "ZVConvertValue.h"
#include "ZVPortability.h"

#include <algorithm>
#include <strings.h>

namespace {

bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace

void zvSplit(std::vector<std::wstring>& pieces, std::wstring const& text, std::wstring const& separator)
{
    pieces.clear();
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    std::wstring::size_type start = 0;
    // Each search starts just past the last separator, so "a,,b" split at "," gives "a", "" and
    // "b". The piece after the last separator is pushed after the loop, so "a," ends with an empty
    // piece.
    for (auto found = text.find(separator); found != std::wstring::npos; found = text.find(separator, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.push_back(text.substr(start));
}

void zvSplit(std::vector<unsigned long>& numbers, std::wstring const& text, std::wstring const& separator)
{
    numbers.clear();
    // This check is needed because zvSplit of an empty text gives one empty piece, which would
    // otherwise become a single 0.
    if (text.empty())
        return;
    std::vector<std::wstring> pieces;
    zvSplit(pieces, text, separator);
    for (std::wstring const& piece : pieces) {
        // The value starts at 0, so each piece pushes a defined number.
        unsigned long value = 0;
        zvConvertValue(piece.c_str(), value);
        numbers.push_back(value);
    }
}

void zvJoin(std::vector<std::wstring> const& pieces, std::wstring& out, std::wstring const& separator)
{
    out.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
            out += separator;
        out += pieces[i];
    }
}

void zvJoin(std::vector<unsigned long> const& numbers, std::wstring& out, std::wstring const& separator)
{
    std::vector<std::wstring> pieces;
    pieces.reserve(numbers.size());
    for (unsigned long number : numbers)
        pieces.push_back(std::to_wstring(number));
    // The numbers {1, 2, 3} with "," give "1,2,3". An empty vector leaves out empty.
    zvJoin(pieces, out, separator);
}

int CompareNoCase(std::wstring const& a, std::wstring const& b)
{
    return wcsicmp(a.c_str(), b.c_str());
}

int CompareNoCase(std::string const& a, std::string const& b)
{
    return ::strcasecmp(a.c_str(), b.c_str());
}

bool zvStartsWithDigit(std::wstring const& text)
{
    return !text.empty() && isDigit(text.front());
}

bool zvOnlyDigits(std::wstring const& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool zvOnlyDigits(std::string const& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool zvFileNameIs_8_3(std::wstring const& name)
{
    auto const dot = name.find(L'.');
    // Traced: "README.TXT" has its dot at 6, may be 12 long, is 10 long and has 3 after the dot,
    // so it passes. "A.TEXT" fails with 4 after the dot, and "ABCDEFGHI" fails with 9 characters
    // and no dot.
    std::size_t const longest = dot == std::wstring::npos ? 8 : 12;
    if (name.empty() || name.find(L' ') != std::wstring::npos || name.size() > longest)
        return false;
    return dot == std::wstring::npos || name.size() - dot - 1 <= 3;
}

void zvRemoveInvalidXMLCharacters(wchar_t const* text, std::wstring& out)
{
    if (text == nullptr)
        return;
    for (; *text != L'\0'; ++text) {
        wchar_t const c = *text;
        // Code units 0xD800-0xDFFF and anything above 0xFFFD fail every test. So surrogates are
        // dropped, and with a 32-bit wchar_t so are characters above 0xFFFF.
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD))
            out.push_back(c);
    }
}
