/*
 * Tests the XML, XPath, SQL and LDAP escaping helpers and the writers that put elements and
 * attributes on a wide stream or into a string. Wide and narrow overloads are checked side by
 * side, along with null and empty inputs, to pin which helpers append and which write nothing. The
 * expected strings fix the spacing exactly: the string attribute writer puts a blank before and
 * after the attribute, the numeric ones only before.
 */
#include "ZVXMLText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

TEST(ZVXMLText, EscapesTheFiveMarkupCharacters)
{
    // Only the five markup characters need escaping. Non-ASCII text needs none, whether as a wide
    // character or as UTF-8 bytes, and a null pointer answers false.
    EXPECT_TRUE(zvNeed2EscapeXMLData(L"a<b"));
    EXPECT_TRUE(zvNeed2EscapeXMLData("it's"));
    EXPECT_FALSE(zvNeed2EscapeXMLData(L"plain \u00E9"));
    EXPECT_FALSE(zvNeed2EscapeXMLData("caf\xC3\xA9"));
    EXPECT_FALSE(zvNeed2EscapeXMLData(static_cast<wchar_t const*>(nullptr)));
    EXPECT_FALSE(zvNeed2EscapeXMLData(static_cast<char const*>(nullptr)));

    // Escaping appends to what the target already holds ("kept:"), and characters that are not
    // markup pass through unchanged.
    std::wstring wide = L"kept:";
    zvEscapeXMLData(wide, L"\"&'<>x\u00E9");
    EXPECT_EQ(wide, L"kept:&quot;&amp;&apos;&lt;&gt;x\u00E9");
    std::string narrow = "kept:";
    zvEscapeXMLData(narrow, "a&b\xC3\xA9");
    EXPECT_EQ(narrow, "kept:a&amp;b\xC3\xA9");
    // Neither a null source nor an empty one changes the target.
    zvEscapeXMLData(narrow, static_cast<char const*>(nullptr));
    zvEscapeXMLData(narrow, "");
    EXPECT_EQ(narrow, "kept:a&amp;b\xC3\xA9");
}

TEST(ZVXMLText, ElementWriters)
{
    std::wostringstream xml;
    // With false the start tag stays open for attributes, and closing with a null name ends it as
    // an empty element with "/>".
    zvOpenXMLNode(xml, L"job", false);
    zvWriteXMLAttribute(xml, L"id", 7ul);
    zvCloseXMLNode(xml, nullptr);
    EXPECT_EQ(xml.str(), L"<job id=\"7\"/>");

    struct Case
    {
        void (*write)(std::wostringstream&);
        wchar_t const* expected;
    };
    // Each case is a captureless lambda converted to a function pointer and is run on a fresh
    // stream.
    Case const cases[] = {
        {[](std::wostringstream& s) { zvWriteXMLNode(s, L"n", L"a<b"); }, L"<n>a&lt;b</n>"},
        {[](std::wostringstream& s) { zvWriteXMLNode(s, L"n", static_cast<wchar_t const*>(nullptr)); }, L"<n></n>"},
        {[](std::wostringstream& s) { zvWriteXMLNode(s, L"n", 42ul); }, L"<n>42</n>"},
        {[](std::wostringstream& s) { zvWriteXMLNode(s, L"n", -42ll); }, L"<n>-42</n>"},
        {[](std::wostringstream& s) { zvWriteXMLNode(s, L"n", true); }, L"<n>1</n>"},
        {[](std::wostringstream& s) { zvWriteXMLNode(s, nullptr, L"x"); }, L""},
        {[](std::wostringstream& s) {
             // With true the start tag comes out complete, so CloseXMLNode adds only the end tag.
             // With false, zvCloseXMLNodeName supplies the ">" and nothing more.
             zvOpenXMLNodeName(s, L"a", true);
             zvCloseXMLNode(s, L"a");
         },
         L"<a></a>"},
        {[](std::wostringstream& s) {
             zvOpenXMLNodeName(s, L"a", false);
             zvCloseXMLNodeName(s);
         },
         L"<a>"},
        {[](std::wostringstream& s) { zvOpenXMLNode(s, L"e", true); }, L"<e/>"},
        {[](std::wostringstream& s) { zvOpenXMLNode(s, nullptr, true); }, L""},
    };
    for (Case const& c : cases) {
        std::wostringstream s;
        c.write(s);
        EXPECT_EQ(s.str(), c.expected);
    }
}

TEST(ZVXMLText, AttributeWritersToStreamAndString)
{
    struct Case
    {
        void (*write)(std::wostringstream&);
        wchar_t const* expected;
    };
    // Doubles are written with seven decimals and booleans as 0 or 1. A null name writes nothing
    // at all.
    Case const cases[] = {
        {[](std::wostringstream& s) { zvWriteXMLAttribute(s, L"a", L"x"); }, L" a=\"x\" "},
        {[](std::wostringstream& s) { zvWriteXMLAttribute(s, L"a", L"\"q\""); }, L" a=\"&quot;q&quot;\" "},
        {[](std::wostringstream& s) { zvWriteXMLAttribute(s, L"a", 1.5); }, L" a=\"1.5000000\""},
        {[](std::wostringstream& s) { zvWriteXMLAttribute(s, L"a", -3ll); }, L" a=\"-3\""},
        {[](std::wostringstream& s) { zvWriteXMLAttribute(s, L"a", false); }, L" a=\"0\""},
        {[](std::wostringstream& s) { zvWriteXMLAttribute(s, nullptr, L"x"); }, L""},
    };
    for (Case const& c : cases) {
        std::wostringstream s;
        c.write(s);
        EXPECT_EQ(s.str(), c.expected);
    }

    // The string overloads put a blank on each side of every attribute, which is why neighbours
    // are two blanks apart. An empty or a null name is skipped.
    std::wstring text = L"<t";
    zvWriteXMLAttribute(text, L"v", L"a&b");
    zvWriteXMLAttribute(text, L"n", 12ul);
    zvWriteXMLAttribute(text, L"b", true);
    zvWriteXMLAttribute(text, L"s", -4ll);
    zvWriteXMLAttribute(text, L"", L"skipped");
    zvWriteXMLAttribute(text, nullptr, L"skipped");
    EXPECT_EQ(text, L"<t v=\"a&amp;b\"  n=\"12\"  b=\"1\"  s=\"-4\" ");
}

TEST(ZVXMLText, XPathLiteralsSpellTheTextExactly)
{
    struct Case
    {
        wchar_t const* text;
        wchar_t const* aposd;
        wchar_t const* quoted;
    };
    // An XPath literal cannot escape its own quote mark. Text holding that mark is cut just before
    // each such quote, and each piece is wrapped in the other mark inside concat. For example,
    // "it's" in apostrophes becomes 'it' and "'s". Mixed quotes nest one concat for each cut.
    Case const cases[] = {
        {L"plain", L"'plain'", L"\"plain\""},
        {L"it's", L"concat('it',\"'s\")", L"\"it's\""},
        {L"say \"hi\"", L"'say \"hi\"'", L"concat(\"say \",'\"hi\"')"},
        {L"a\"b'c", L"concat('a\"b',\"'c\")", L"concat(\"a\",concat('\"b',\"'c\"))"},
        {L"", L"''", L"\"\""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(zvConvertStrToXPathAposd(c.text), c.aposd) << c.text;
        EXPECT_EQ(zvConvertStrToXPathQuoted(c.text), c.quoted) << c.text;
    }
    // Every quote opens one more concat( ); deep nesting must not recurse.
    std::size_t const quotes = 200000;
    std::wstring alternating;
    for (std::size_t i = 0; i < quotes / 2; ++i)
        alternating += L"'\"";
    std::wstring const literal = zvConvertStrToXPathAposd(alternating);
    EXPECT_EQ(literal.find_last_not_of(L')'), literal.size() - quotes - 1);
    EXPECT_EQ(literal.substr(literal.size() - quotes - 3, 3), L"'\"'");
}

TEST(ZVXMLText, SQLAndLDAPEscaping)
{
    // SQL quoting doubles each apostrophe. Wildcard escaping puts the escape character before %, _
    // and itself, but when the escape character is itself a wildcard the text comes back
    // unchanged.
    EXPECT_EQ(quote_sql_string(std::wstring(L"O'Neil's")), L"O''Neil''s");
    EXPECT_EQ(quote_sql_string(std::string("O'Neil's")), "O''Neil''s");
    EXPECT_EQ(escape_sql_wildcards(L"50%_a!", L'!'), L"50!%!_a!!");
    EXPECT_EQ(escape_sql_wildcards(L"50%_a!", L'%'), L"50%_a!");
    EXPECT_EQ(escape_sql_wildcards(L"50%_a!", L'_'), L"50%_a!");
    EXPECT_EQ(escape_sql_special_characters(L"[a_b]", L'\\'), L"\\[a\\_b\\]");
    EXPECT_EQ(escape_sql_special_characters(L"1%\\", L'\\'), L"1\\%\\\\");
    // Parentheses and the asterisk each get a backslash before them.
    EXPECT_EQ(zvEscapeLDAPSearchValue(L"(cn=a*)"), L"\\(cn=a\\*\\)");
    EXPECT_EQ(zvEscapeLDAPSearchValue(L"a\\b"), L"a\\b");
}
