#pragma once
// Markup and query text from wide strings: XML escaping and writers, XPath
// literals, SQL quoting and wildcard escaping, LDAP filter escaping. The
// writers append to the given stream or string and keep no state; a null
// element or attribute name makes them write nothing (zvCloseXMLNode with a
// null name instead ends an element opened without ">"). Nothing here
// fails except by running out of memory.
#include <sstream>
#include <string>

// True when the text holds one of & < > ' ".
bool zvNeed2EscapeXMLData(wchar_t const* text);
bool zvNeed2EscapeXMLData(char const* text);
// Appends the text with & < > ' " as entities; null appends nothing.
void zvEscapeXMLData(std::wstring& out, wchar_t const* text);
void zvEscapeXMLData(std::string& out, char const* text);

void zvOpenXMLNodeName(std::wostringstream& xml, wchar_t const* name, bool close);
void zvCloseXMLNodeName(std::wostringstream& xml);
void zvOpenXMLNode(std::wostringstream& xml, wchar_t const* name, bool emptyElement);
void zvCloseXMLNode(std::wostringstream& xml, wchar_t const* name);
void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, wchar_t const* value);
void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, unsigned long value);
void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, long long value);
void zvWriteXMLNode(std::wostringstream& xml, wchar_t const* name, bool value);

// The text form ends with a space after the closing quote, the number forms
// do not.
void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, wchar_t const* value);
void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, unsigned long value);
void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, long long value);
void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, bool value);
void zvWriteXMLAttribute(std::wostringstream& xml, wchar_t const* name, double value);
// String forms: all end with a space; an empty name writes nothing too.
void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, wchar_t const* value);
void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, unsigned long value);
void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, bool value);
void zvWriteXMLAttribute(std::wstring& xml, wchar_t const* name, long long value);

// The text as an XPath literal that spells it exactly, in apostrophes (or
// double quotes) where it can, else as nested concat( ) calls.
std::wstring zvConvertStrToXPathAposd(std::wstring const& text);
std::wstring zvConvertStrToXPathQuoted(std::wstring const& text);

// Apostrophes doubled; no quotes added.
std::wstring quote_sql_string(std::wstring const& text);
std::string quote_sql_string(std::string const& text);
// The escape character doubled, then _ and % escaped with it (unchanged
// when the escape character is itself % or _).
std::wstring escape_sql_wildcards(std::wstring const& text, wchar_t escape);
// The escape character doubled, then _ % [ ] escaped with it.
std::wstring escape_sql_special_characters(std::wstring const& text, wchar_t escape);
// * ( ) escaped with a backslash.
std::wstring zvEscapeLDAPSearchValue(std::wstring const& text);
