/*
 * Checks that zvCFReadXMLContent reports a document as a stream of element starts, element ends
 * and text runs to a ZVCFXMLContentIf, and that it refuses bad input. Outline turns those calls
 * into one string, so each case compares a single expected line, and outlineOf folds a refusal
 * into the marker "<refused>". The cases cover what ends a text run, entity references that must
 * stay unexpanded, the nesting limit (128 levels read, 129 refused) and a thread that has read
 * many different long names.
 */
#include "zvCFXMLContent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The content as one line: "<name>" and "</name>" for elements, each text
// run in brackets.
class Outline final : public ZVCFXMLContentIf
{
public:
    // Keeps the name on a stack because endElement gets no name and must write the matching
    // closing tag from it.
    void startElement(std::string_view name) override
    {
        m_names.emplace_back(name);
        m_text += "<" + m_names.back() + ">";
    }
    void endElement() override
    {
        // Needs an element still open: the reader must pair each endElement with an earlier
        // startElement, since back() on an empty stack is undefined.
        m_text += "</" + m_names.back() + ">";
        m_names.pop_back();
    }
    // Each call adds its own bracketed run, so two calls in a row show as [a][b]; the cases use
    // this to see exactly where a run was split.
    void text(std::string_view run) override { m_text += "[" + std::string(run) + "]"; }

    std::string const& text() const { return m_text; }

private:
    std::vector<std::string> m_names;
    std::string m_text;
};

// Passes the string's bytes and its length as they are; the terminating NUL is not part of the
// input.
bool read(std::string const& xml, Outline& outline)
{
    return zvCFReadXMLContent(reinterpret_cast<UInt8 const*>(xml.data()), xml.size(), outline);
}

// The outline, or "<refused>" when the data is refused.
std::string outlineOf(std::string const& xml)
{
    Outline outline;
    return read(xml, outline) ? outline.text() : "<refused>";
}

// Builds the given number of opening <e> tags followed by as many closing ones; for example,
// nested(2) is "<e><e></e></e>".
std::string nested(int levels)
{
    std::string xml;
    for (int level = 0; level < levels; ++level)
        xml += "<e>";
    for (int level = 0; level < levels; ++level)
        xml += "</e>";
    return xml;
}

} // namespace

TEST(zvCFXMLContent, TextRunsBetweenElements)
{
    // Each case gives the bytes to read and the outline expected. The declaration, comments and
    // processing instructions add nothing, character references and CDATA join the text around
    // them, and an empty-element tag gives a start and an end.
    struct Case
    {
        char const* name;
        std::string xml;
        std::string outline;
    } const cases[] = {
        {.name = "a reply, declaration, comment and instruction left out",
         .xml = "<?xml version=\"1.0\"?>\n<!-- reply -->\n<Response>\n\t<errcode>0</errcode>\n"
                "\t<errstr>a+++++#####b &amp; &#233;<![CDATA[<c>]]></errstr>\n\t<empty/><?note here?>\n</Response>\n",
         .outline = "<Response>[\n\t]<errcode>[0]</errcode>[\n\t]<errstr>[a+++++#####b & \xC3\xA9<c>]</errstr>[\n\t]"
                    "<empty></empty>[\n]</Response>"},
        {.name = "a comment ends a run", .xml = "<r>a<!--c-->b</r>", .outline = "<r>[a][b]</r>"},
        {.name = "an instruction ends a run", .xml = "<r>a<?pi x?>b</r>", .outline = "<r>[a][b]</r>"},
        {.name = "an entity reference ends a run and stays unexpanded",
         .xml = "<!DOCTYPE r SYSTEM \"/etc/passwd\" [<!ENTITY x SYSTEM \"/etc/passwd\">]><r>a&x;b</r>",
         .outline = "<r>[a][b]</r>"},
        {.name = "an entity's markup is never read as content",
         .xml = "<!DOCTYPE r [<!ENTITY e \"<b>boom</b>\">]><r>&e;</r>",
         .outline = "<r></r>"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(outlineOf(c.xml), c.outline) << c.name;
    // At exactly 128 levels the outline is every start tag followed by every end tag, with no
    // runs, because nested() puts no characters between the tags.
    std::string deepest;
    for (int level = 0; level < 128; ++level)
        deepest += "<e>";
    for (int level = 0; level < 128; ++level)
        deepest += "</e>";
    EXPECT_EQ(outlineOf(nested(128)), deepest);
}

TEST(zvCFXMLContent, BadOrTooDeepDocumentsAreRefused)
{
    // Refused, in order: one level past the limit, no bytes at all, a mismatched end tag, text
    // with no root element, and a comment with no root element.
    for (std::string const& bad : {nested(129), std::string(), std::string("<a><b></a>"), std::string("not xml"),
                                   std::string("<!-- only a comment -->")})
        EXPECT_EQ(outlineOf(bad), "<refused>") << bad.substr(0, 40);
    Outline outline;
    // A null pointer with zero length is refused rather than read.
    EXPECT_FALSE(zvCFReadXMLContent(nullptr, 0, outline));
}

// The parser keeps the names it has read in a dictionary of the thread's,
// which libxml2 caps: a thread that has read many different names over
// time (long lists, each item named apart) must still read the next
// document.
TEST(zvCFXMLContent, ManyDifferentNamesOverTimeLeaveTheThreadReading)
{
    // 16 documents of 100 elements give 1600 names, each made unique by its serial suffix and
    // about 10,000 bytes long, so roughly 16 MB of different names pass through one thread.
    std::string const longName(10000, 'n');
    int serial = 0;
    for (int document = 0; document < 16; ++document) {
        std::string xml = "<r>";
        for (int element = 0; element < 100; ++element, ++serial)
            xml += "<" + longName + std::to_string(serial) + "/>";
        xml += "</r>";
        Outline outline;
        ASSERT_TRUE(read(xml, outline)) << "document " << document;
    }
    // After all those names, a small document must still read exactly, not just be accepted.
    EXPECT_EQ(outlineOf("<fresh>x</fresh>"), "<fresh>[x]</fresh>");
}
