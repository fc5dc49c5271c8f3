/*
 * Checks the AES-128 helper against blocks made with OpenSSL. It uses CBC with a zero IV that
 * restarts on each call, adds no padding unless asked, and works in place on pointers, iterator
 * ranges or vectors. The tests also pin the order of its checks (length before pointer), the zero
 * fill of padding mode, and the cipher's own status passed back unchanged. They also cover the key
 * generator, which turns 32 hexadecimal digits of either case into a 16-byte key.
 */
#include "ZVAES.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits at a time and drops a trailing odd digit, so "abc" gives the single byte 0xab.
Bytes fromHex(std::string const& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

unsigned char const kKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
std::string const kBlock = "00112233445566778899aabbccddeeff";
// Made once with
//   printf '<kBlock><kBlock>' | xxd -r -p |
//     openssl enc -aes-128-cbc -nopad -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 |
//     xxd -p -c 64
std::string const kTwoBlocksCipher = "69c4e0d86a7b0430d8cdb78070b4c55a7d7786be32d059a60ca8021a65dd9f09";

TEST(ZvAESclass, BufferSizeRoundsUpToWholeBlocks)
{
    struct Case
    {
        unsigned long n, size;
    };
    // Rounds up to a multiple of 16: 17 bytes need 32, while 0 stays 0.
    for (Case c : {Case{0, 0}, Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{32, 32}})
        EXPECT_EQ(ZvAESclass::buffer_size(c.n), c.size) << c.n;
}

TEST(ZvAESclass, MatchesOpenSSLAndChainsOnlyWithinOneCall)
{
    ZvAESclass const aes(kKey);
    Bytes data = fromHex(kBlock + kBlock);
    ASSERT_EQ(aes.encrypt(data.data(), data.size()), 0);
    EXPECT_EQ(data, fromHex(kTwoBlocksCipher)); // equal blocks, different cipher blocks

    // Every call starts again from the zero IV: the first cipher block twice.
    Bytes separate = fromHex(kBlock + kBlock);
    ASSERT_EQ(aes.encrypt(separate.begin(), separate.begin() + 16), 0);
    ASSERT_EQ(aes.encrypt(separate.begin() + 16, separate.end()), 0);
    EXPECT_EQ(separate, fromHex(kTwoBlocksCipher.substr(0, 32) + kTwoBlocksCipher.substr(0, 32)));

    // Deciphering both blocks in one call undoes the chaining and gives back the two equal plain
    // blocks.
    ASSERT_EQ(aes.decrypt(data), 0);
    EXPECT_EQ(data, fromHex(kBlock + kBlock));
}

TEST(ZvAESclass, LengthIsCheckedBeforeTheData)
{
    ZvAESclass const aes(kKey);
    Bytes data(20, 0x5A);
    // 20 is no multiple of 16, so encrypt refuses it, and the check below shows the bytes were
    // left untouched.
    EXPECT_EQ(aes.encrypt(data.data(), 20), eRC_AESInvalidLength);
    EXPECT_EQ(aes.decrypt(data.data(), 0), eRC_AESInvalidLength);
    EXPECT_EQ(data, Bytes(20, 0x5A));
    // A null pointer with a bad length still reports the length; only with a whole block does the
    // pointer give eRC_InvalidArgument.
    EXPECT_EQ(aes.encrypt(nullptr, 20), eRC_AESInvalidLength);
    EXPECT_EQ(aes.encrypt(nullptr, 16), eRC_InvalidArgument);
}

TEST(ZvAESclass, PaddingEncryptFillsToWholeBlocks)
{
    ZvAESclass const aes(kKey);
    Bytes data = fromHex(kBlock);
    data.push_back(0x42);
    // Padding mode fills 17 bytes with zeros up to 32 before enciphering; the first cipher block
    // matches the two-block result because the same plain block starts from the same zero IV.
    ASSERT_EQ(aes.encrypt(data, true), 0);
    ASSERT_EQ(data.size(), 32u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), fromHex(kTwoBlocksCipher.substr(0, 32)));
    ASSERT_EQ(aes.decrypt(data), 0);
    EXPECT_EQ(data[16], 0x42);
    EXPECT_EQ(Bytes(data.begin() + 17, data.end()), Bytes(15, 0));

    Bytes empty;
    // Even with padding, an empty vector is refused and stays empty rather than becoming a block
    // of zeros.
    EXPECT_EQ(aes.encrypt(empty, true), eRC_AESInvalidLength);
    EXPECT_TRUE(empty.empty());
    Bytes odd(17, 1);
    EXPECT_EQ(aes.encrypt(odd, false), eRC_AESInvalidLength);
}

TEST(ZvAESclass, CipherFailureStatusIsReturnedAsItIs)
{
    ZvAESclass const noKey(nullptr);
    Bytes data(16, 0);
    // With a null key, both directions return the cipher's failure status as it is.
    EXPECT_EQ(noKey.encrypt(data.data(), 16), -4300);
    EXPECT_EQ(noKey.decrypt(data.data(), 16), -4300);
}

TEST(ZvAESKeyGenerator, DecodesEitherCaseAndRejectsAnythingElse)
{
    unsigned char upper[16] = {};
    unsigned char lower[16] = {};
    ASSERT_EQ(ZvAESKeyGenerator::generateKey(upper, L"00CF3BA3E3CC6CC2887CA4115725F521"), 0);
    ASSERT_EQ(ZvAESKeyGenerator::generateKey(lower, L"009e604a6e419cd6a010ed980eea3d8a"), 0);
    EXPECT_EQ(Bytes(upper, upper + 16), Bytes(kKey, kKey + 16));
    EXPECT_EQ(Bytes(lower, lower + 16), Bytes(kKey, kKey + 16));

    std::wstring const good = L"00CF3BA3E3CC6CC2887CA4115725F521";
    std::wstring withWide = good;
    withWide[5] = L'\x100' + L'1'; // a digit's low byte above 255
    // One digit short, one over, a non-hex first digit, and a character whose low byte is a digit
    // but whose value is above 255 are all refused; key[0] staying 7 shows the key is not touched.
    for (std::wstring const& text : {good.substr(1), good + L"0", L"G" + good.substr(1), withWide}) {
        unsigned char key[16] = {7};
        EXPECT_EQ(ZvAESKeyGenerator::generateKey(key, text.c_str()), eRC_AESInvalidKeyText);
        EXPECT_EQ(key[0], 7);
    }
    unsigned char key[16];
    EXPECT_EQ(ZvAESKeyGenerator::generateKey(key, nullptr), eRC_AESInvalidKeyText);
}

} // namespace
