/*
 * Tests the XML writer: each ZVXML_Element call writes into a ZVXML_OutputCFString, and the
 * fixture reads the result back as UTF-8 for exact or partial comparison. An element made with a
 * value is written whole at once. A named ZVXML_Element object writes its opening tag when it is
 * built and its closing tag when it goes away, so nesting follows C++ scope. The dictionary form
 * turns each key into a child element, and array items get a name built from the item prefix and
 * an index. Names that are not XML names are dropped and traced, and recursion stops at 128
 * levels.
 */
#include "CFTestSupport.h"
#include "MacUtilTestSupport.h"
#include "ZVXML_Element.h"
#include "ZVXML_Parser.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

CFPtr<CFStringRef> const& text(char const* utf8)
{
    // Every string this makes stays alive until the thread ends, so the raw CFStringRef a caller
    // takes with .get() can be put in a dictionary or written after the call returns.
    thread_local std::vector<CFPtr<CFStringRef>> kept;
    kept.push_back(makeString(utf8));
    return kept.back();
}

CFPtr<CFMutableDictionaryRef> newDictionary()
{
    // The CFType callbacks make the dictionary retain its keys and values; this is why a
    // dictionary that holds itself needs its entry removed before release.
    return CFPtr<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

class ZVXMLWriterTest : public zvtest::MacTraceTest
{
protected:
    std::string written() const { return utf8Of(out.GetCFString()); }

    ZVXML_OutputCFString out;
};

TEST_F(ZVXMLWriterTest, ScalarFormsWriteOneElementEach)
{
    // In element text only <, > and & are escaped; both kinds of quote are written unchanged.
    ZVXML_Element(out, CFSTR("t"), text("a<b & \"c\" 'd' >e").get());
    // A null string still writes the element, just with nothing between the tags.
    ZVXML_Element(out, CFSTR("none"), static_cast<CFStringRef>(nullptr));
    ZVXML_Element(out, CFSTR("l"), -5L);
    // The expected digits are 2^64 - 1, so this check assumes a 64-bit unsigned long.
    ZVXML_Element(out, CFSTR("ul"), ULONG_MAX);
    ZVXML_Element(out, CFSTR("u"), 300u);
    ZVXML_Element(out, CFSTR("i"), -1);
    ZVXML_Element(out, CFSTR("yes"), true);
    ZVXML_Element(out, CFSTR("no"), false);
    EXPECT_EQ(written(), "<t>a&lt;b &amp; \"c\" 'd' &gt;e</t><none></none><l>-5</l><ul>18446744073709551615</ul>"
                         "<u>300</u><i>-1</i><yes>1</yes><no>0</no>");
}

TEST_F(ZVXMLWriterTest, IndentingPutsEachElementOnItsOwnLineOneTabPerLevel)
{
    for (bool const indenting : {true, false}) {
        // A fresh sink on each pass keeps the two modes' output apart.
        ZVXML_OutputCFString sink;
        sink.indenting = indenting;
        {
            // Named objects are destroyed in reverse order at the closing brace, so Inner's end
            // tag comes before Request's.
            ZVXML_Element const request(sink, CFSTR("Request"));
            ZVXML_Element(sink, CFSTR("username"), text("bob").get());
            ZVXML_Element const inner(sink, CFSTR("Inner"));
            ZVXML_Element(sink, CFSTR("VOKJobId"), 300u);
        }
        // In indenting mode every tag line ends in a newline and carries one tab per open element;
        // inline elements such as username stay on one line.
        EXPECT_EQ(utf8Of(sink.GetCFString()),
                  indenting ? "<Request>\n\t<username>bob</username>\n\t<Inner>\n\t\t<VOKJobId>300</VOKJobId>\n"
                              "\t</Inner>\n</Request>\n"
                            : "<Request><username>bob</username><Inner><VOKJobId>300</VOKJobId></Inner></Request>");
    }
}

TEST_F(ZVXMLWriterTest, DictionaryFormNestsAndLeavesOutOtherTypes)
{
    auto const inner = newDictionary();
    CFDictionarySetValue(inner.get(), CFSTR("Code"), CFSTR("A&B"));
    auto const dictionary = newDictionary();
    CFDictionarySetValue(dictionary.get(), CFSTR("Account"), CFSTR("4711"));
    CFDictionarySetValue(dictionary.get(), CFSTR("Billing"), inner.get());
    int const number = 7;
    CFPtr<CFNumberRef> const seven(CFNumberCreate(nullptr, kCFNumberIntType, &number));
    CFDictionarySetValue(dictionary.get(), CFSTR("Copies"), seven.get());
    // A dictionary's key order is not fixed, so the checks below look for pieces of the output
    // instead of comparing the whole string. The CFNumber under Copies is skipped, and no trace is
    // written for it.
    ZVXML_Element(out, CFSTR("jobinfo"), dictionary.get(), CFSTR("item"));

    std::string const xml = written();
    EXPECT_TRUE(xml.starts_with("<jobinfo>")) << xml;
    EXPECT_TRUE(xml.ends_with("</jobinfo>")) << xml;
    EXPECT_EQ(xml.find("Copies"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Billing><Code>A&amp;B</Code></Billing>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Account>4711</Account>"), std::string::npos) << xml;
    EXPECT_TRUE(messages().empty());
}

TEST_F(ZVXMLWriterTest, ArrayItemsStandAfterTheEmptyWrapperAtTheSameLevel)
{
    CFStringRef items[] = {CFSTR("a"), CFSTR("b")};
    CFPtr<CFArrayRef> const array(
        CFArrayCreate(nullptr, reinterpret_cast<void const**>(items), 2, &kCFTypeArrayCallBacks));
    auto const dictionary = newDictionary();
    CFDictionarySetValue(dictionary.get(), CFSTR("list"), array.get());
    out.indenting = true;
    // With a null name the dictionary's children are written with no element around them. The
    // array writes an empty list element, then item0 and item1 at the same level.
    ZVXML_Element(out, nullptr, dictionary.get(), CFSTR("item"));
    EXPECT_EQ(written(), "<list>\n</list>\n<item0>a</item0>\n<item1>b</item1>\n");

    CFPtr<CFArrayRef> const empty(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    ZVXML_OutputCFString wrapperOnly;
    // An empty array leaves only its empty wrapper.
    ZVXML_Element(wrapperOnly, CFSTR("none"), empty.get(), CFSTR("item"));
    EXPECT_EQ(utf8Of(wrapperOnly.GetCFString()), "<none></none>");
}

// Names come from data (dictionary keys): a name that is no XML name must
// never reach the document, where it would break it or inject elements.
TEST_F(ZVXMLWriterTest, KeysThatAreNoXMLNamesAreLeftOutAndTraced)
{
    char const* const badNames[] = {"a b", "x><evil>1</evil><y", "1abc", "ns:tag", "", "a\nb", "-x", "0"};
    auto const dictionary = newDictionary();
    CFDictionarySetValue(dictionary.get(), CFSTR("good"), CFSTR("kept"));
    // Both valid keys must survive, including the one that is not plain ASCII.
    CFDictionarySetValue(dictionary.get(), CFSTR("\xC3\xA9t\xC3\xA9"), CFSTR("kept too"));
    for (char const* name : badNames)
        CFDictionarySetValue(dictionary.get(), text(name).get(), CFSTR("dropped"));
    CFStringRef items[] = {CFSTR("no name")};
    CFPtr<CFArrayRef> const array(
        CFArrayCreate(nullptr, reinterpret_cast<void const**>(items), 1, &kCFTypeArrayCallBacks));
    CFDictionarySetValue(dictionary.get(), CFSTR("list"), array.get());
    // A null item prefix gives array items no name, so they are left out, but the list wrapper
    // stays.
    ZVXML_Element(out, CFSTR("Request"), dictionary.get(), nullptr);
    // The scalar form checks its name too.
    ZVXML_Element(out, CFSTR("bad tag"), text("dropped").get());
    // A named object with a bad name must write neither tag; a lone closing tag would make the
    // parse below fail.
    ZVXML_Element const notOpened(out, CFSTR("<x>"));

    std::string const xml = written();
    EXPECT_EQ(xml.find("dropped"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("no name"), std::string::npos) << xml;
    CFPtr<CFDataRef> const data(
        CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(xml.data()), static_cast<CFIndex>(xml.size())));
    // Parsing proves the output is still well-formed XML, since no bad name reached it.
    CFPtr<CFDictionaryRef> const parsed(ZVXML_Parser::createDictionaryForXMLData(data.get()));
    ASSERT_NE(parsed, nullptr) << xml;
    auto const request = static_cast<CFDictionaryRef>(CFDictionaryGetValue(parsed.get(), CFSTR("Request")));
    EXPECT_EQ(CFDictionaryGetCount(request), 3) << xml; // good, été, list
    EXPECT_TRUE(traced("ZVXML_Element: 'x><evil>1</evil><y' is not an XML element name; the element is left out."));
    EXPECT_TRUE(traced("ZVXML_Element: '0' is not an XML element name; the element is left out."));
    EXPECT_TRUE(traced("ZVXML_Element: 'bad tag' is not an XML element name; the element is left out."));
    // The trace writes the name with the newline shown as '?'.
    EXPECT_TRUE(traced("ZVXML_Element: 'a?b' is not an XML element name; the element is left out."));
}

TEST_F(ZVXMLWriterTest, ADictionaryHoldingItselfEndsAtTheNestingLimit)
{
    auto const dictionary = newDictionary();
    // The dictionary now retains itself, so writing it recurses until the nesting limit.
    CFDictionarySetValue(dictionary.get(), CFSTR("self"), dictionary.get());
    ZVXML_Element(out, CFSTR("root"), dictionary.get(), nullptr);
    // Removing the entry breaks the retain cycle so the dictionary can be freed.
    CFDictionaryRemoveValue(dictionary.get(), CFSTR("self"));
    std::string const xml = written();
    // Only the size is compared: the 128 nested self pairs wrap one another, and their bytes add
    // up to the same count as pairs laid side by side.
    EXPECT_EQ(xml.size(),
              std::string("<root>").size() + 128 * std::string("<self></self>").size() + std::string("</root>").size());
    EXPECT_TRUE(traced("ZVXML_Element: nested deeper than 128 levels; the element is left out."));
}

} // namespace
