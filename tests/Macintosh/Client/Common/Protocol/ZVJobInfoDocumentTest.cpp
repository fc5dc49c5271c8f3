/*
 * Checks the text zvCopyJobInfoDocument builds from a CF dictionary: reserved XML characters are
 * escaped, a null input gives no document, nested dictionaries and arrays become elements, values
 * of other types are dropped, and everything stays on one line.
 */
#include "ZVJobInfoDocument.h"
#include "CFTestSupport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns "(null)" when no document is made, which keeps a null result distinct from an empty
// document in the expectations.
std::string documentOf(CFDictionaryRef jobInfo)
{
    zvCFRef const document(zvCFAssume, zvCopyJobInfoDocument(jobInfo));
    return document.get() == nullptr ? "(null)" : utf8Of(document.get());
}

CFMutableDictionaryRef newJobInfo()
{
    // The CF type callbacks retain the inserted values, so they stay alive as long as the
    // dictionary does.
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

TEST(ZVJobInfoDocument, EscapesTextOnOneLine)
{
    zvCFRef const info(zvCFAssume, newJobInfo());
    CFDictionarySetValue(info.get(), CFSTR("Project"), CFSTR("A&B <x>"));
    EXPECT_EQ(documentOf(info.get()), "<jobinfo><Project>A&amp;B &lt;x&gt;</Project></jobinfo>");
}

TEST(ZVJobInfoDocument, EmptyAndMissingInformation)
{
    zvCFRef const info(zvCFAssume, newJobInfo());
    EXPECT_EQ(documentOf(info.get()), "<jobinfo></jobinfo>");
    EXPECT_EQ(documentOf(nullptr), "(null)");
}

TEST(ZVJobInfoDocument, NestsDictionariesListsArraysAndLeavesOutOtherTypes)
{
    zvCFRef const billing(zvCFAssume, newJobInfo());
    CFDictionarySetValue(billing.get(), CFSTR("Code"), CFSTR("42"));
    CFStringRef const items[] = {CFSTR("a"), CFSTR("b")};
    zvCFRef const tags(zvCFAssume,
                       CFArrayCreate(nullptr, reinterpret_cast<void const**>(const_cast<CFStringRef*>(items)), 2,
                                     &kCFTypeArrayCallBacks));
    int const number = 7;
    zvCFRef const count(zvCFAssume, CFNumberCreate(nullptr, kCFNumberIntType, &number));
    zvCFRef const info(zvCFAssume, newJobInfo());
    auto* const dictionary = info.get();
    CFDictionarySetValue(dictionary, CFSTR("Billing"), billing.get());
    CFDictionarySetValue(dictionary, CFSTR("Tags"), tags.get());
    CFDictionarySetValue(dictionary, CFSTR("Count"), count.get());

    // Dictionary key order is not fixed, so each part is searched for instead of comparing the
    // whole text.
    std::string const document = documentOf(dictionary);
    EXPECT_EQ(document.find("<jobinfo>"), 0u);
    EXPECT_NE(document.find("<Billing><Code>42</Code></Billing>"), std::string::npos) << document;
    // An array shows up as an empty element named after its key, followed by sibling itemN
    // elements numbered from 0.
    EXPECT_NE(document.find("<Tags></Tags><item0>a</item0><item1>b</item1>"), std::string::npos) << document;
    EXPECT_EQ(document.find("Count"), std::string::npos) << document;
    EXPECT_EQ(document.find('\n'), std::string::npos);
    // "</jobinfo>" is 10 characters long, so this holds only when the closing tag ends the text.
    EXPECT_EQ(document.rfind("</jobinfo>"), document.size() - 10);
}

} // namespace
