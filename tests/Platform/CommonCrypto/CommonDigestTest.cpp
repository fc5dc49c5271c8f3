/*
 * Hashes strings with the one-shot SHA-256 call and compares the lowercase hex of each digest
 * against known values.
 */
#include "CommonDigest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string hexDigest(std::string const& data)
{
    unsigned char md[CC_SHA256_DIGEST_LENGTH] = {};
    // Any return value other than md yields the text "no digest", which can never equal a hex
    // string.
    if (CC_SHA256(data.data(), static_cast<CC_LONG>(data.size()), md) != md)
        return "no digest";
    std::string hex;
    for (unsigned char const byte : md) {
        char pair[3];
        // Each byte becomes two lowercase hex digits; pair leaves room for the terminating null.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// The test vectors of FIPS 180-2, and no bytes.
TEST(CommonDigest, SHA256GivesTheStandardsDigests)
{
    EXPECT_EQ(hexDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexDigest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

} // namespace
