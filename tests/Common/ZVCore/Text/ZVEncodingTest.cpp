/*
 * Checks the small text encodings: hex text to bytes and back, the string hash, eight-bit
 * rotations of bytes and strings, the text and integer forms of rounded values, and the form and
 * uniqueness of generated UUIDs. Each test calls the functions directly with fixed inputs and
 * compares the results with worked values, so an expected value here is a contract that a change
 * must keep.
 */
#include "ZVHashUtil.h"
#include "ZVHexUtil.h"
#include "ZVIOBuffer.h"
#include "ZVRoundValue.h"
#include "ZVUUID.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Hexadecimal, BytesToTextAndBack)
{
    unsigned char const bytes[] = {0x0F, 0xA0, 0x00, 0xFF};
    std::wstring text = L">";
    // zvBinToHexStr appends two upper-case digits per byte, so the leading ">" stays. A null
    // pointer or a zero length then adds nothing.
    zvBinToHexStr(bytes, sizeof bytes, text);
    EXPECT_EQ(text, L">0FA000FF");
    zvBinToHexStr(nullptr, 3, text);
    zvBinToHexStr(bytes, 0, text);
    EXPECT_EQ(text, L">0FA000FF");

    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    // Each call replaces the buffer's bytes. "0fA" gives only 0x0F because a trailing odd digit
    // makes no byte. "zF7g" then leaves exactly two bytes: 0x0F from z=0 and F, and 0x70 from 7
    // and g=0. An empty text returns 0 and keeps the previous two bytes.
    ASSERT_EQ(zvHexStrToBin(L"0fA", buffer), 0);
    ASSERT_EQ(buffer.length(), 1u);
    EXPECT_EQ(buffer.data()[0], 0x0F);
    ASSERT_EQ(zvHexStrToBin(L"zF7g", buffer), 0); // non-digits count as 0
    ASSERT_EQ(buffer.length(), 2u);
    EXPECT_EQ(buffer.data()[0], 0x0F);
    EXPECT_EQ(buffer.data()[1], 0x70);
    ASSERT_EQ(zvHexStrToBin(L"", buffer), 0);
    EXPECT_EQ(buffer.length(), 2u);
    EXPECT_EQ(zvHexToBin(L'\x141'), 0); // 'A' + 0x100 is no digit
    EXPECT_EQ(zvHexToBin(L'f'), 15);
}

TEST(Hash, MultipliesBy65599AndKeeps31Bits)
{
    EXPECT_EQ(zvGetStringHash(L""), 0u);
    EXPECT_EQ(zvGetStringHash(L"A"), 65u);
    // Worked value: "AB" is 65 * 65599 + 66 = 4264001, which is below 2^31, so the mask leaves it
    // unchanged.
    EXPECT_EQ(zvGetStringHash(L"AB"), (65u * 65599u + 66u) & 0x7FFFFFFFu);
    // Wraps in 32 bits before the mask.
    std::uint32_t h = 0;
    for (wchar_t c : std::wstring(L"a long text that overflows many times"))
        h = h * 65599u + static_cast<std::uint32_t>(c);
    EXPECT_EQ(zvGetStringHash(L"a long text that overflows many times"), h & 0x7FFFFFFFu);
}

TEST(BitRotation, EightBitRotations)
{
    // 0x81 is 1000 0001. Rotating left by one carries the top bit round to give 0000 0011 (0x03),
    // and rotating right gives 1100 0000 (0xC0). Counts act modulo 8, so 8 changes nothing and 11
    // acts as 3.
    EXPECT_EQ(static_cast<unsigned char>(zvRotateByteBitsLeft('\x81', 1)), 0x03);
    EXPECT_EQ(static_cast<unsigned char>(zvRotateByteBitsRight('\x81', 1)), 0xC0);
    EXPECT_EQ(zvRotateByteBitsLeft('\x5A', 8), '\x5A');
    EXPECT_EQ(zvRotateByteBitsRight('\x5A', 11), zvRotateByteBitsRight('\x5A', 3));
    std::string text = "\x81\x01";
    // The string forms rotate each byte on its own, so the top bit of 0x81 does not spill into the
    // next byte, and rotating back restores the text.
    zvRotateStringBitsLeft(text, 1);
    EXPECT_EQ(text, "\x03\x02");
    zvRotateStringBitsRight(text, 1);
    EXPECT_EQ(text, "\x81\x01");
}

TEST(Rounding, TextForms)
{
    struct Case
    {
        double value;
        unsigned long decimals;
        wchar_t const* text;
    };
    // 2.375 rounds up to 2.38. A negative value keeps its sign even when it rounds to zero. Zero
    // decimals still print one decimal place ("13.0"). 1e-7 is written in fixed notation with all
    // 18 decimals.
    Case const cases[] = {
        {2.375, 2, L"2.38"},
        {-0.001, 2, L"-0.00"},
        {12.6, 0, L"13.0"},
        {1.05, 3, L"1.050"},
        {-12.345, 1, L"-12.3"},
        {0.0, 2, L"0.00"},
        {1e-7, 18, L"0.000000100000000000"},
    };
    for (Case const& c : cases) {
        std::wstring out;
        zvRoundValue(c.value, out, c.decimals);
        EXPECT_EQ(out, c.text) << c.value << " " << c.decimals;
    }
    std::wstring out;
    // The text overload parses the number first. Text that does not parse whole, like "3.1x", is
    // treated as 0 and printed with the requested decimals.
    zvRoundValue(L"3.14159", out, 2);
    EXPECT_EQ(out, L"3.14");
    zvRoundValue(L"3.1x", out, 1);
    EXPECT_EQ(out, L"0.0");
}

TEST(Rounding, OutOfRangeScalesStayDefined)
{
    std::wstring out;
    // Only a non-empty result is required for a huge value or NaN, and only the first characters
    // are fixed for 40 decimals, so these cases pin down that each call produces text, not its
    // exact form.
    zvRoundValue(1e300, out, 2);
    EXPECT_FALSE(out.empty());
    zvRoundValue(1.5, out, 40);
    EXPECT_EQ(out.substr(0, 4), L"1.50");
    zvRoundValue(std::numeric_limits<double>::quiet_NaN(), out, 2);
    EXPECT_FALSE(out.empty());
}

TEST(Rounding, IntegerTargetsGetTheWholePart)
{
    int i = 0;
    // Integer targets round to the given decimals first and then keep the whole part: 12.6 at one
    // decimal stays 12.6 and becomes 12, while 12.96 rounds to 13.0 and becomes 13. The whole part
    // wraps in the target type, so -2 becomes a large unsigned long and 65536 becomes 0 in an
    // unsigned short.
    zvRoundValue(12.6, i, 1);
    EXPECT_EQ(i, 12);
    zvRoundValue(12.96, i, 1);
    EXPECT_EQ(i, 13);
    unsigned long u = 0;
    zvRoundValue(-2.4, u, 0);
    EXPECT_EQ(u, static_cast<unsigned long>(-2));
    unsigned short s = 0;
    zvRoundValue(65536.4, s, 0);
    EXPECT_EQ(s, 0);
}

TEST(UUID, UpperCaseTextAndNewEachTime)
{
    // Accepts only the 36-character 8-4-4-4-12 layout, with upper-case hex digits and hyphens in
    // their fixed places.
    auto const upperHexForm = [](std::wstring const& text) {
        std::wstring const pattern = L"########-####-####-####-############";
        if (text.size() != pattern.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool const hex = (text[i] >= L'0' && text[i] <= L'9') || (text[i] >= L'A' && text[i] <= L'F');
            if (pattern[i] == L'#' ? !hex : text[i] != pattern[i])
                return false;
        }
        return true;
    };
    std::set<std::wstring> seen;
    for (int i = 0; i < 50; ++i) {
        std::wstring uuid;
        ASSERT_EQ(zvGetUUID(uuid), 0);
        EXPECT_TRUE(upperHexForm(uuid)) << uuid;
        seen.insert(uuid);
    }
    // Fifty successful calls must give fifty distinct texts.
    EXPECT_EQ(seen.size(), 50u);
}

} // namespace
