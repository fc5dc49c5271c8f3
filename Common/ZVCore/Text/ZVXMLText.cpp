/*
 * Builds markup and query text: XML entity escaping shared by wide and narrow strings, element and
 * attribute writers over a wostringstream or wstring, XPath literals that can hold both quote
 * kinds, and SQL and LDAP escaping by substring replacement. Text values reach the writers through
 * valueText, which escapes only when zvNeed2EscapeXMLData finds one of the five characters; number
 * values are formatted and written without escaping. The caller sets the markup order.
 * zvOpenXMLNode without emptyElement leaves the start tag open for attributes, which
 * zvCloseXMLNodeName then ends or zvCloseXMLNode with a null name closes as an empty element.
 */
#include "ZVXMLText.h"

#include "ZVStringUtil.h"

#include <cstdio>

namespace {

// Narrow text comes in as signed chars: bytes above 0x7F turn negative and
// are never one of the five.
char const* entityFor(wchar_t c)
{
    // This is the one table of the five characters that both needsEscape and escapeInto consult,
    // so the test and the escaping agree.
    switch (c) {
    case L'"':
        return "&quot;";
    case L'&':
        return "&amp;";
    case L'\'':
        return "&apos;";
    case L'<':
        return "&lt;";
    case L'>':
        return "&gt;";
    default:
        return nullptr;
    }
}

template <typename Char>
bool needsEscape(Char const* text)
{
    if (text == nullptr)
        return false;
    for (; *text != 0; ++text)
        if (entityFor(*text) != nullptr)
            return true;
    return false;
}

template <typename String, typename Char>
void escapeInto(String& out, Char const* text)
{
    if (text == nullptr)
        return;
    // A first pass sums the output length (an entity's length or 1), so out is reserved once:
    // "a<b" needs 1 + 4 + 1 = 6 more.
    std::size_t length = 0;
    for (Char const* p = text; *p != 0; ++p) {
        char const* entity = entityFor(*p);
        length += entity != nullptr ? std::char_traits<char>::length(entity) : 1;
    }
    out.reserve(out.size() + length);
    for (; *text != 0; ++text) {
        char const* entity = entityFor(*text);
        // A wide out receives each entity byte widened one by one; every entity is ASCII.
        if (entity == nullptr)
            out.push_back(*text);
        else
            out.append(entity, entity + std::char_traits<char>::length(entity));
    }
}

// The value as it goes between the quotes or tags: escaped only when needed.
std::wstring valueText(wchar_t const* value)
{
    std::wstring text;
    if (value == nullptr)
        return text;
    // A null value gives an empty text, so the writers still emit name="" or an empty element.
    if (zvNeed2EscapeXMLData(value))
        zvEscapeXMLData(text, value);
    else
        text = value;
    return text;
}

void writeNumberNode(std::wostringstream& xml, wchar_t const* name, std::wstring const& number)
{
    if (name == nullptr)
        return;
    xml << L'<' << name << L'>' << number << L"</" << name << L'>';
}

void writeNumberAttribute(std::wostringstream& xml, wchar_t const* name, std::wstring const& number)
{
    if (name == nullptr)
        return;
    xml << L' ' << name << L"=\"" << number << L'"';
}

// Apostrophe and double quote take turns: each run up to the next quote of
// the current kind is one literal, and the rest goes into a nested
// concat( ). Built in a loop so that no input can recurse deeply.
std::wstring xpathLiteral(std::wstring const& text, wchar_t quote)
{
    std::wstring result;
    std::size_t start = 0;
    std::size_t nested = 0;
    // Traced for it's in apostrophes: the apostrophe at 2 closes concat('it', and the run restarts
    // at that apostrophe, now in double quotes, giving concat('it',"'s"). Setting start = p keeps
    // the quote itself in the next literal, whose other quote kind can hold it.
    for (auto p = text.find(quote, start); p != std::wstring::npos; p = text.find(quote, start)) {
        result.append(L"concat(").append(1, quote).append(text, start, p - start).append(1, quote).append(L",");
        ++nested;
        start = p;
        quote = quote == L'\'' ? L'"' : L'\'';
    }
    result.append(1, quote).append(text, start).append(1, quote);
    // One ")" is added for each concat( opened, after the loop, since each concat nests inside the
    // previous one's second argument.
    return result.append(nested, L')');
}

std::wstring escapedBy(std::wstring text, wchar_t escape, wchar_t const* characters)
{
    std::wstring const escapeText(1, escape);
    zvReplaceSubstr(text, escapeText, escapeText + escapeText);
    for (; *characters != 0; ++characters)
        zvReplaceSubstr(text, std::wstring(1, *characters), escapeText + *characters);
    return text;
}

} // namespace

bool zvNeed2EscapeXMLData(wchar_t const* text)
{
    return needsEscape(text);
}

bool zvNeed2EscapeXMLData(char const* text)
{
    return needsEscape(text);
}

void zvEscapeXMLData(std::wstring& out, wchar_t const* text)
{
    escapeInto(out, text);
}

void zvEscapeXMLData(std::string& out, char const* text)
{
    escapeInto(out, text);
}

void zvOpenXMLNodeName(std::wostringstream& xml, wchar_t const* name, bool close)
{
    if (name == nullptr)
        return;
    xml << L'<' << name;
    if (close)
        xml << L'>';
}

void zvCloseXMLNodeName(std::wostringstream& xml)
{
    xml << L'>';
}

void zvOpenXMLNode(std::wostringstream& xml, wchar_t const* name, bool emptyElement)
{
    if (name == nullptr)
        return;
    xml << L'<' << name;
    // Without emptyElement the start tag is left without ">", so attributes can follow.
    if (emptyElement)
        xml << L"/>";
}

void zvCloseXMLNode(std::wostringstream& xml, wchar_t const* name)
{
    // A null name ends a start tag left open, so "<a" plus its attributes becomes an empty element
    // ending in "/>".
    if (name == nullptr)
        xml << L"/>";
    else
        xml << L"</" << name << L'>';
}

void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, wchar_t const* value)
{
    if (name == nullptr)
        return;
    xml << L'<' << name << L'>' << valueText(value) << L"</" << name << L'>';
}

void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, unsigned long value)
{
    writeNumberNode(xml, name, std::to_wstring(value));
}

void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, long long value)
{
    writeNumberNode(xml, name, std::to_wstring(value));
}

void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, bool value)
{
    // bool is written as 1 or 0 through the unsigned long form.
    zvWriteXMLNode(xml, name, value ? 1UL : 0UL);
}

void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, wchar_t const* value)
{
    if (name == nullptr)
        return;
    xml << L' ' << name << L"=\"" << valueText(value) << L"\" ";
}

void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, unsigned long value)
{
    writeNumberAttribute(xml, name, std::to_wstring(value));
}

void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, long long value)
{
    writeNumberAttribute(xml, name, std::to_wstring(value));
}

void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, bool value)
{
    zvWriteXMLAttribute(xml, name, value ? 1UL : 0UL);
}

void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, double value)
{
    // Sixty characters hold any value of sensible size; snprintf cuts the rest.
    char text[60];
    // %.7f always writes seven decimals: 1.5 gives 1.5000000. The ASCII digits are widened byte by
    // byte, and a failed snprintf writes an empty value.
    int const length = std::snprintf(text, sizeof text, "%.7f", value);
    std::string const digits = length < 0 ? std::string() : std::string(text);
    writeNumberAttribute(xml, name, std::wstring(digits.begin(), digits.end()));
}

void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, wchar_t const* value)
{
    // The string forms also skip an empty name, which the stream forms would write as a bare
    // ="...".
    if (name == nullptr || *name == 0)
        return;
    xml.append(L" ").append(name).append(L"=\"").append(valueText(value)).append(L"\" ");
}

void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, unsigned long value)
{
    // Numbers go through the text form, so they too end with a space and pass through the escape
    // test, which digits never trip.
    zvWriteXMLAttribute(xml, name, std::to_wstring(value).c_str());
}

void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, bool value)
{
    zvWriteXMLAttribute(xml, name, value ? 1UL : 0UL);
}

void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, long long value)
{
    zvWriteXMLAttribute(xml, name, std::to_wstring(value).c_str());
}

std::wstring zvConvertStrToXPathAposd(std::wstring const& text)
{
    return xpathLiteral(text, L'\'');
}

std::wstring zvConvertStrToXPathQuoted(std::wstring const& text)
{
    return xpathLiteral(text, L'"');
}

std::wstring quote_sql_string(std::wstring const& text)
{
    std::wstring quoted(text);
    // zvReplaceSubstr resumes after each inserted '' so the doubled apostrophe is not searched
    // again: O'Neil becomes O''Neil.
    zvReplaceSubstr(quoted, L"'", L"''");
    return quoted;
}

std::string quote_sql_string(std::string const& text)
{
    std::string quoted(text);
    zvReplaceSubstr(quoted, "'", "''");
    return quoted;
}

std::wstring escape_sql_wildcards(std::wstring const& text, wchar_t escape)
{
    if (escape == L'%' || escape == L'_')
        return text;
    return escapedBy(text, escape, L"_%");
}

std::wstring escape_sql_special_characters(std::wstring const& text, wchar_t escape)
{
    // Unlike escape_sql_wildcards, this form does not set aside an escape that is itself % _ [ or
    // ]; such an escape goes through both steps.
    return escapedBy(text, escape, L"_%[]");
}

std::wstring zvEscapeLDAPSearchValue(std::wstring const& text)
{
    std::wstring escaped(text);
    // Each replacement puts a backslash before the character and resumes after it, so a(b) becomes
    // a\(b\).
    zvReplaceSubstr(escaped, L"*", L"\\*");
    zvReplaceSubstr(escaped, L"(", L"\\(");
    zvReplaceSubstr(escaped, L")", L"\\)");
    return escaped;
}
