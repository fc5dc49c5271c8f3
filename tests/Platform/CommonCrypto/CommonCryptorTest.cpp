/*
 * Checks the AES-128 one-shot cipher call against fixed vectors made with an external command,
 * with no iv and with kIV, both in place and into a separate buffer. The other cases pin the
 * status codes for bad arguments, a too-small output and empty input, and show that refused calls
 * leave the data untouched.
 */
#include "CommonCryptor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Parses two hex digits at a time; a trailing odd digit is dropped.
Bytes fromHex(char const* hex)
{
    Bytes bytes;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex, 2), nullptr, 16)));
    return bytes;
}

Bytes const kKey = fromHex("000102030405060708090a0b0c0d0e0f");
Bytes const kPlain = fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Made once with
//   printf '<kPlain>' | xxd -r -p |
//     openssl enc -aes-128-cbc -nopad -K 000102030405060708090a0b0c0d0e0f -iv <iv> | xxd -p -c 64
// with the iv all zero and 0f0e0d0c0b0a09080706050403020100.
Bytes const kCipherZeroIV = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a7d7786be32d059a60ca8021a65dd9f09");
Bytes const kIV = fromHex("0f0e0d0c0b0a09080706050403020100");
Bytes const kCipherWithIV = fromHex("16628846f7334843bc7321cc79661680ab128cff7d5afa25b6a07d9766c6b7c4");

// Encrypts or decrypts data in place with the shared 16-byte key, passing the same buffer of
// data.size() bytes as both input and output. Options 0 selects CBC without padding, so the size
// must be a multiple of 16.
CCCryptorStatus crypt(CCOperation op, Bytes& data, void const* iv = nullptr, std::size_t* moved = nullptr)
{
    return CCCrypt(op, kCCAlgorithmAES128, 0, kKey.data(), kKey.size(), iv, data.data(), data.size(), data.data(),
                   data.size(), moved);
}

TEST(CCCrypt, MatchesOpenSSLCommandInPlaceBothWays)
{
    struct Case
    {
        Bytes const* iv;
        Bytes const* cipher;
    };
    // Runs the same encrypt-then-decrypt round trip once with a null iv and once with kIV.
    for (Case const& c : {Case{nullptr, &kCipherZeroIV}, Case{&kIV, &kCipherWithIV}}) {
        Bytes data = kPlain;
        std::size_t moved = 0;
        ASSERT_EQ(crypt(kCCEncrypt, data, c.iv != nullptr ? c.iv->data() : nullptr, &moved), kCCSuccess);
        EXPECT_EQ(data, *c.cipher);
        // moved counts the bytes written: 32, which is two full blocks.
        EXPECT_EQ(moved, 32u);
        // Decrypt passes no count pointer, and a null count is accepted.
        ASSERT_EQ(crypt(kCCDecrypt, data, c.iv != nullptr ? c.iv->data() : nullptr), kCCSuccess);
        EXPECT_EQ(data, kPlain);
    }
}

TEST(CCCrypt, SeparateOutputBufferGetsTheSameCipherText)
{
    Bytes out(32, 0);
    std::size_t moved = 0;
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, 0, kKey.data(), 16, nullptr, kPlain.data(), kPlain.size(),
                      out.data(), out.size(), &moved),
              kCCSuccess);
    // Writing into a separate buffer gives the same bytes as the in-place run with a null iv.
    EXPECT_EQ(out, kCipherZeroIV);
    EXPECT_EQ(moved, 32u);
}

TEST(CCCrypt, RefusesBadArgumentsWithoutTouchingTheData)
{
    Bytes data = kPlain;
    unsigned char const* in = data.data();
    auto const call = [&](CCOperation op, CCAlgorithm alg, CCOptions options, void const* key, std::size_t keyLength,
                          void const* from, std::size_t length, void* to, std::size_t room) {
        return CCCrypt(op, alg, options, key, keyLength, nullptr, from, length, to, room, nullptr);
    };
    // Each call below has exactly one bad argument: a null key, a 24-byte key, a null input, an
    // output at an 8-byte offset into the input, a 20-byte length that is not a multiple of 16,
    // option 1, an unknown algorithm, and an unknown operation.
    EXPECT_EQ(call(kCCEncrypt, kCCAlgorithmAES128, 0, nullptr, 16, in, 32, data.data(), 32), kCCParamError);
    EXPECT_EQ(call(kCCEncrypt, kCCAlgorithmAES128, 0, kKey.data(), 24, in, 32, data.data(), 32), kCCParamError);
    EXPECT_EQ(call(kCCEncrypt, kCCAlgorithmAES128, 0, kKey.data(), 16, nullptr, 32, data.data(), 32), kCCParamError);
    EXPECT_EQ(call(kCCEncrypt, kCCAlgorithmAES128, 0, kKey.data(), 16, in, 16, data.data() + 8, 16), kCCParamError);
    EXPECT_EQ(call(kCCEncrypt, kCCAlgorithmAES128, 0, kKey.data(), 16, in, 20, data.data(), 32), kCCAlignmentError);
    EXPECT_EQ(call(kCCEncrypt, kCCAlgorithmAES128, 1, kKey.data(), 16, in, 32, data.data(), 32), kCCUnimplemented);
    EXPECT_EQ(call(kCCEncrypt, 1, 0, kKey.data(), 16, in, 32, data.data(), 32), kCCUnimplemented);
    EXPECT_EQ(call(7, kCCAlgorithmAES128, 0, kKey.data(), 16, in, 32, data.data(), 32), kCCUnimplemented);
    // None of the refused calls wrote to the buffer.
    EXPECT_EQ(data, kPlain);
}

TEST(CCCrypt, TooSmallOutputTellsTheSizeNeeded)
{
    std::array<unsigned char, 16> out{};
    std::size_t moved = 0;
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, 0, kKey.data(), 16, nullptr, kPlain.data(), 32, out.data(),
                      out.size(), &moved),
              kCCBufferTooSmall);
    // On kCCBufferTooSmall, moved holds the size needed (32), and out stays all zero.
    EXPECT_EQ(moved, 32u);
    EXPECT_EQ(out, (std::array<unsigned char, 16>{}));
}

TEST(CCCrypt, EmptyInputSucceedsWithNothingWritten)
{
    // moved starts at 99, so the check proves the call sets it to 0.
    std::size_t moved = 99;
    EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, 0, kKey.data(), 16, nullptr, nullptr, 0, nullptr, 0, &moved),
              kCCSuccess);
    EXPECT_EQ(moved, 0u);
}

} // namespace
