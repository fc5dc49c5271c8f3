#include "FakeRelay.h"
#include "ZVJobInfoDocument.h"
#include "zvCCFAutoRef.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string documentOf(CFDictionaryRef jobInfo)
{
    zvCCFAutoRef const document(zvCopyJobInfoDocument(jobInfo));
    return zvtest::utf8(static_cast<CFStringRef>(document.zvGet()));
}

CFMutableDictionaryRef newDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

TEST(ZVJobInfoDocument, EscapesTextOnOneLine)
{
    zvCCFAutoRef const info(newDictionary());
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(info.zvGet())), CFSTR("Project"),
                         CFSTR("A&B <x>"));
    EXPECT_EQ(documentOf(static_cast<CFDictionaryRef>(info.zvGet())),
              "<jobinfo><Project>A&amp;B &lt;x&gt;</Project></jobinfo>");
}

TEST(ZVJobInfoDocument, EmptyAndMissingInformation)
{
    zvCCFAutoRef const info(newDictionary());
    EXPECT_EQ(documentOf(static_cast<CFDictionaryRef>(info.zvGet())), "<jobinfo></jobinfo>");
    EXPECT_EQ(documentOf(nullptr), "(null)");
}

TEST(ZVJobInfoDocument, NestsDictionariesListsArraysAndLeavesOutOtherTypes)
{
    CFMutableDictionaryRef const billing = newDictionary();
    CFDictionarySetValue(billing, CFSTR("Code"), CFSTR("42"));
    CFStringRef const items[] = {CFSTR("a"), CFSTR("b")};
    CFArrayRef const tags = CFArrayCreate(nullptr, reinterpret_cast<void const**>(const_cast<CFStringRef*>(items)), 2,
                                          &kCFTypeArrayCallBacks);
    int const number = 7;
    CFNumberRef const count = CFNumberCreate(nullptr, kCFNumberIntType, &number);
    zvCCFAutoRef const info(newDictionary());
    auto* const dictionary = static_cast<CFMutableDictionaryRef>(const_cast<void*>(info.zvGet()));
    CFDictionarySetValue(dictionary, CFSTR("Billing"), billing);
    CFDictionarySetValue(dictionary, CFSTR("Tags"), tags);
    CFDictionarySetValue(dictionary, CFSTR("Count"), count);
    for (CFTypeRef made : {CFTypeRef(billing), CFTypeRef(tags), CFTypeRef(count)})
        CFRelease(made);

    std::string const document = documentOf(dictionary);
    EXPECT_EQ(document.find("<jobinfo>"), 0u);
    EXPECT_NE(document.find("<Billing><Code>42</Code></Billing>"), std::string::npos) << document;
    EXPECT_NE(document.find("<Tags></Tags><item0>a</item0><item1>b</item1>"), std::string::npos) << document;
    EXPECT_EQ(document.find("Count"), std::string::npos) << document;
    EXPECT_EQ(document.find('\n'), std::string::npos);
    EXPECT_EQ(document.rfind("</jobinfo>"), document.size() - 10);
}

} // namespace
