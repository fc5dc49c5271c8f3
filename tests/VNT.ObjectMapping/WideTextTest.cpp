/*
 * Checks ConvertToUTF8 and ConvertFromUTF8 as inverse conversions between std::wstring and UTF-8.
 * The cases cover empty text, an embedded NUL, characters beyond the Basic Multilingual Plane and
 * input longer than one chunk, and invalid input must raise std::runtime_error.
 */
#include "WideText.h"

#include <gtest/gtest.h>

#include <stdexcept>

using VNT::ObjectMapping::ConvertFromUTF8;
using VNT::ObjectMapping::ConvertToUTF8;

TEST(WideText, ConvertsBothWays)
{
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", ""},
        {L"\u00e9", "\xc3\xa9"},
        {L"plain ascii", "plain ascii"},
        {std::wstring(L"nul\0inside", 10), std::string("nul\0inside", 10)},
        {L"\u20ac\U0001F600\U0010FFFF", "\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
    };
    for (const auto& [wide, utf8] : cases) {
        EXPECT_EQ(ConvertToUTF8(wide), utf8);
        EXPECT_EQ(ConvertFromUTF8(utf8), wide);
    }
}

TEST(WideText, TextsLongerThanOneChunkConvertWhole)
{
    std::wstring wide;
    for (int i = 0; i < 1000; ++i) {
        wide += static_cast<wchar_t>(L'a' + i % 26);
        wide += L"\u00e9\U0001F600";
    }
    const std::string utf8 = ConvertToUTF8(wide);
    // Each loop pass adds UTF-8 sequences of 1, 2 and 4 bytes, so 1000 passes must give 7000
    // bytes, with no chunk dropped.
    EXPECT_EQ(utf8.size(), 1000u * (1 + 2 + 4));
    EXPECT_EQ(ConvertFromUTF8(utf8), wide);
}

TEST(WideText, InvalidInputFails)
{
    for (const std::string& utf8 : {std::string("\xc3"), std::string("ok\xff"), std::string("\xed\xa0\x80"),
                                    std::string("\xf4\x90\x80\x80"), std::string("\xfd\xbf\xbf\xbf\xbf\xbf")}) {
        try {
            ConvertFromUTF8(utf8);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "iconv failed");
        }
    }
    // Wide values that are not Unicode scalar values must throw: a surrogate, a value above
    // U+10FFFF, and -1.
    for (wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
        EXPECT_THROW(ConvertToUTF8(std::wstring(L"x") + bad), std::runtime_error);
    }
}
