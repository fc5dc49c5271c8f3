/*
 * Checks the parameter blocks. The encrypter writes a four-byte length, the data and zero padding
 * to whole 16-byte blocks, enciphers them under the key from the shipped protocol keys file, and
 * gives uppercase hex; the decrypter reverses each step. Expected texts come from OpenSSL, while
 * hand-made blocks reach the decrypter's checks on the length prefix and the padding. A failed
 * call leaves nothing to get. A missing key, or key text that is not 32 hexadecimal digits, stops
 * both sides.
 */
#include "ShippedKeys.h"
#include "ZVAES.h"
#include "ZVHexUtil.h"
#include "ZVKeyValueText.h"
#include "ZVParameterDecrypter.h"
#include "ZVParameterEncrypter.h"
#include "ZVProtocolKeys.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The parameter key of the protocol keys file the package ships.
std::string shippedKey()
{
    // Reads the ParameterKey entry from the shipped keys file; the EXPECT fails the test if the
    // file cannot be read.
    ZVKeyValueMap values;
    EXPECT_TRUE(zvReadKeyValueFile(zvtest::shippedKeysFile("ZVProtocolKeys.cfg"), values));
    return values["ParameterKey"];
}

// Made once with the shipped key, e.g. for the 12 bytes "Hello world!":
//   printf '0c000000'"$(printf 'Hello world!' | xxd -p)" | xxd -r -p |
//     openssl enc -aes-128-cbc -nopad -K 7A3F09C4E15B62D8940BA7C3F61E58D2 -iv 00000000000000000000000000000000 |
//     xxd -p -c 64 | tr a-f A-F
// (13 bytes "Hello, world!": prefix 0d000000 and 15 zero bytes; "abc" as
// text: prefix 04000000, "abc", its NUL and 8 zero bytes).
char const kTwelveBytesBlock[] = "0ADC997F3340F166DDD3BE2041D5EF08";
// 13 bytes plus the 4-byte prefix make 17, so the block runs to 32 bytes, 64 hex digits, where 12
// bytes fit one block exactly.
char const kThirteenBytesBlock[] = "5D7C98F83F43C300A95517631019D682CCDE6BEEA8EB71BA4EE6D367FCD54240";
// "abc" with its NUL is 4 bytes, 8 with the prefix, padded to one block.
char const kTextAbcBlock[] = "E7FA6925A8AE2FE566135F47AE8DF315";

class ParameterBlock : public ::testing::Test
{
protected:
    static std::string encrypt(void const* data, unsigned long length)
    {
        ZVParameterEncrypter encrypter(shippedKey());
        std::string text;
        EXPECT_EQ(encrypter.Encrypt(data, length), 0);
        EXPECT_EQ(encrypter.GetEncryptedData(text), 0);
        return text;
    }

    // A hand-made deciphered block, enciphered under the shipped key.
    static std::string blockText(std::vector<unsigned char> block)
    {
        unsigned char key[16];
        // Decodes the shipped key text into the 16 raw bytes the encrypter also uses.
        EXPECT_EQ(zvDecodeParameterKey(key, shippedKey()), 0);
        // Padding off keeps the hand-made 16 bytes as one block, so tests can feed the decrypter
        // prefixes and padding the encrypter does not write.
        EXPECT_EQ(ZvAESclass(key).encrypt(block, false), 0);
        std::wstring hex;
        zvBinToHexStr(block.data(), block.size(), hex);
        return W2Astring(hex);
    }
};

TEST_F(ParameterBlock, EncrypterMatchesOpenSSLBlocks)
{
    EXPECT_EQ(encrypt("Hello world!", 12), kTwelveBytesBlock);
    EXPECT_EQ(encrypt("Hello, world!", 13), kThirteenBytesBlock);

    ZVParameterEncrypter encrypter(shippedKey());
    // The string overload enciphers "abc" together with its NUL, matching the OpenSSL block made
    // for those four bytes.
    ASSERT_EQ(encrypter.Encrypt(std::string("abc")), 0);
    char const* text = nullptr;
    ASSERT_EQ(encrypter.GetEncryptedData(text), 0);
    EXPECT_STREQ(text, kTextAbcBlock);
}

TEST_F(ParameterBlock, DecrypterReadsBackBytesInEitherCase)
{
    // 13 bytes with zero and high bytes inside, so the round trip must not stop at a zero byte.
    unsigned char const data[] = {0x00, 0xFF, 0x10, 'a', 0x00, 'b', 0x7F, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05};
    std::string const upper = encrypt(data, sizeof data);
    std::string lower = upper;
    // Lowercase hex must read back the same bytes as the uppercase text.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string const& text : {upper, lower}) {
        ZVParameterDecrypter decrypter(shippedKey());
        ASSERT_EQ(decrypter.Decrypt(text), 0);
        void const* out = nullptr;
        unsigned long length = 0;
        ASSERT_EQ(decrypter.GetData(out, length), 0);
        ASSERT_EQ(length, sizeof data);
        EXPECT_EQ(std::memcmp(out, data, sizeof data), 0);
    }
}

TEST_F(ParameterBlock, TextBlockReadsBackAsText)
{
    ZVParameterDecrypter decrypter(shippedKey());
    ASSERT_EQ(decrypter.Decrypt(kTextAbcBlock), 0);
    std::string text;
    ASSERT_EQ(decrypter.GetData(text), 0);
    EXPECT_EQ(text, "abc");
    unsigned long length = 0;
    void const* data = nullptr;
    ASSERT_EQ(decrypter.GetData(data, length), 0);
    EXPECT_EQ(length, 4u); // the NUL travels inside the data
}

TEST_F(ParameterBlock, NonDigitsCountAsZero)
{
    std::string text = kTwelveBytesBlock;
    ASSERT_EQ(text[0], '0');
    // 'Z' is read as the zero digit, the value of the '0' it replaces, so the block and its data
    // stay the same.
    text[0] = 'Z';
    ZVParameterDecrypter decrypter(shippedKey());
    ASSERT_EQ(decrypter.Decrypt(text), 0);
    std::string data;
    ASSERT_EQ(decrypter.GetData(data), 0);
    EXPECT_EQ(data, "Hello world!");
}

TEST_F(ParameterBlock, MalformedTextsGiveTheirCodesAndNoData)
{
    std::vector<unsigned char> longPrefix(16, 0);
    longPrefix[0] = 13; // 13 data bytes cannot fit in 16 - 4
    std::vector<unsigned char> dirtyPadding(16, 0);
    dirtyPadding[0] = 1;
    dirtyPadding[4] = 'A';
    // Prefix 1 keeps only the 'A'; the nonzero last byte lies in what must be zero padding.
    dirtyPadding[15] = 1;
    std::vector<unsigned char> exactFit(16, 0);
    // Prefix 12 uses every byte after the prefix, the most one block holds, and is accepted.
    exactFit[0] = 12;
    struct Case
    {
        std::string text;
        int code;
    };
    // 31 digits, an odd count, is an argument error; the empty text and 30 digits (15 bytes, no
    // whole block) are length errors.
    Case const cases[] = {
        {std::string(kTwelveBytesBlock).substr(1), eRC_InvalidArgument},
        {"", eRC_AESInvalidLength},
        {std::string(kTwelveBytesBlock).substr(2), eRC_AESInvalidLength},
        {blockText(longPrefix), eRC_Fail},
        {blockText(dirtyPadding), eRC_Fail},
        {blockText(exactFit), eRC_Success},
    };
    for (Case const& c : cases) {
        ZVParameterDecrypter decrypter(shippedKey());
        // Each decrypter first holds good data, so the GetData check shows that a failed Decrypt
        // drops it rather than keeping the old result.
        ASSERT_EQ(decrypter.Decrypt(kTwelveBytesBlock), 0);
        EXPECT_EQ(decrypter.Decrypt(c.text), c.code) << c.text;
        std::string data;
        EXPECT_EQ(decrypter.GetData(data), c.code == 0 ? 0 : int(eRC_NotInitialized)) << c.text;
    }
    ZVParameterDecrypter decrypter(shippedKey());
    EXPECT_EQ(decrypter.Decrypt(static_cast<char const*>(nullptr)), eRC_InvalidArgument);
}

TEST_F(ParameterBlock, NothingToGetBeforeSuccess)
{
    ZVParameterEncrypter encrypter(shippedKey());
    char const* text = nullptr;
    EXPECT_EQ(encrypter.GetEncryptedData(text), eRC_NotInitialized);
    // A failed Encrypt with a null pointer leaves the encrypter with nothing to get, as before any
    // call.
    EXPECT_EQ(encrypter.Encrypt(nullptr, 3), eRC_InvalidArgument);
    EXPECT_EQ(encrypter.GetEncryptedData(text), eRC_NotInitialized);
    ZVParameterDecrypter decrypter(shippedKey());
    void const* data = nullptr;
    unsigned long length = 0;
    EXPECT_EQ(decrypter.GetData(data, length), eRC_NotInitialized);
}

// No program holds a key of its own: without a keys file (this process
// has none) nothing is enciphered or deciphered, and neither is a key that
// is not 32 hexadecimal digits.
TEST_F(ParameterBlock, NoKeyNoBlock)
{
    ASSERT_EQ(zvParameterKey(), "");
    for (std::string const key : {"", "0011223344556677889AABBCCDDEEF", "G0112233445566778899AABBCCDDEEFF"}) {
        std::string text = "kept";
        ZVParameterEncrypter encrypter(key);
        EXPECT_EQ(encrypter.Encrypt("abc"), eRC_AESInvalidKeyText) << key;
        EXPECT_EQ(encrypter.GetEncryptedData(text), eRC_NotInitialized) << key;
        EXPECT_EQ(ZVParameterDecrypter(key).Decrypt(kTextAbcBlock), eRC_AESInvalidKeyText) << key;
    }
    // Default-constructed sides are refused the same way, with zvParameterKey() empty in this
    // process.
    EXPECT_EQ(ZVParameterEncrypter().Encrypt("abc"), eRC_AESInvalidKeyText);
    EXPECT_EQ(ZVParameterDecrypter().Decrypt(kTextAbcBlock), eRC_AESInvalidKeyText);
}

} // namespace
