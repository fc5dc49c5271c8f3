#include "OutsideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VNT::LibraryLogger::EscapedOutsideText;

TEST(OutsideText, ControlBytesBackslashAndNonAsciiBecomeEscapes)
{
    struct Case
    {
        std::string text;
        std::string logged;
    };
    Case const cases[] = {
        {.text = "plain text: {\"a\": 1}", .logged = "plain text: {\"a\": 1}"},
        {.text = "x\r\n[FATAL][forged]", .logged = "x\\r\\n[FATAL][forged]"},
        {.text = "tab\there", .logged = "tab\\there"},
        {.text = "a\\nb", .logged = "a\\\\nb"},
        {.text = std::string("nul\0bell\a", 9), .logged = "nul\\x00bell\\x07"},
        {.text = "del\x7f caf\xc3\xa9", .logged = "del\\x7f caf\\xc3\\xa9"},
        {.text = "", .logged = ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(EscapedOutsideText(c.text), c.logged) << c.logged;
}

TEST(OutsideText, LongTextIsCutAndItsWholeLengthNoted)
{
    std::string const text = std::string(300, 'a') + "SECRET-TAIL";
    EXPECT_EQ(EscapedOutsideText(text), std::string(256, 'a') + "... (311 bytes)");
    EXPECT_EQ(EscapedOutsideText("abcdef", 3), "abc... (6 bytes)");
    EXPECT_EQ(EscapedOutsideText("abc", 3), "abc");
    // The limit counts the bytes taken in, so escapes cannot push a line
    // past four times the limit and the cut never splits an escape.
    EXPECT_EQ(EscapedOutsideText("\n\n\n\n", 2), "\\n\\n... (4 bytes)");
}

} // namespace
