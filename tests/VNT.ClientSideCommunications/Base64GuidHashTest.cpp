/*
 * Tests the Base64 codec against the RFC 4648 vectors and a round trip of all 256 byte values, and
 * expects decode to throw runtime_error on malformed text. Guid generation is checked for shape,
 * lower case and its version digit over 64 draws, and HashProvider for the Base64 text of the
 * SHA-256 digest of known inputs. A test hook on the transform step makes hashing fail, so the
 * nested error message can be checked.
 */
#include "Base64.h"
#include "Guid.h"
#include "HashProvider.h"
#include "SecTransform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

struct Vector
{
    char const* bytes;
    char const* text;
};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors)
{
    Vector const vectors[] = {
        {.bytes = "", .text = ""},
        {.bytes = "f", .text = "Zg=="},
        {.bytes = "fo", .text = "Zm8="},
        {.bytes = "foo", .text = "Zm9v"},
        {.bytes = "foob", .text = "Zm9vYg=="},
        {.bytes = "fooba", .text = "Zm9vYmE="},
        {.bytes = "foobar", .text = "Zm9vYmFy"},
    };
    for (Vector const& vector : vectors) {
        EXPECT_EQ(VNT::Base64::encode(vector.bytes), vector.text);
        EXPECT_EQ(VNT::Base64::decode(vector.text), vector.bytes);
    }
    std::string const allBytes = [] {
        std::string bytes;
        // Every value from 0 to 255 goes through the char cast, so the round trip covers zero and
        // the bytes above 127.
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
        return bytes;
    }();
    EXPECT_EQ(VNT::Base64::decode(VNT::Base64::encode(allBytes)), allBytes);
}

TEST(Base64, RefusesCutGroupsForeignCharactersAndMisplacedPadding)
{
    // Each text held alone in a heap block of its own size, so that a read
    // past its end shows under the address sanitizer.
    for (std::string const text :
         {"Z", "Zm", "Zm9", "Zm9vY", "Zm9v!A==", "Zm9v\x80\x81==", "=Zm9", "Zg==Zg==", "Z===", "Zm9vYmFyCg=A"}) {
        // No terminating zero is copied, so the decoder has to stop at the given size.
        auto const copy = std::make_unique<char[]>(text.size());
        std::copy(text.begin(), text.end(), copy.get());
        EXPECT_THROW(VNT::Base64::decode(std::string(copy.get(), text.size())), std::runtime_error) << text;
    }
}

TEST(Guid, IsRandomLowerCaseHexInFiveHyphenatedGroups)
{
    std::set<std::string> seen;
    for (int round = 0; round < 64; ++round) {
        std::string const guid = VNT::Guid::generate();
        ASSERT_EQ(guid.size(), 36u);
        for (std::size_t index = 0; index < guid.size(); ++index) {
            // Hyphens at 8, 13, 18 and 23 leave groups of 8, 4, 4, 4 and 12 hex digits.
            bool const hyphen = index == 8 || index == 13 || index == 18 || index == 23;
            char const symbol = guid[index];
            // The upper-case check is needed because isxdigit also accepts A to F.
            EXPECT_TRUE(hyphen ? symbol == '-'
                               : std::isxdigit(static_cast<unsigned char>(symbol)) && !std::isupper(symbol))
                << guid;
        }
        EXPECT_EQ(guid[14], '4') << "a random (version 4) identifier: " << guid;
        seen.insert(guid);
    }
    // 64 distinct values from 64 draws means no draw repeated.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(HashProvider, GivesTheBase64OfTheSha256Digest)
{
    Vector const known[] = {
        {.bytes = "", .text = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {.bytes = "abc", .text = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    };
    for (Vector const& vector : known)
        EXPECT_EQ(VNT::HashProvider::getSHA256HashBase64Encoded(vector.bytes), vector.text);
}

TEST(HashProvider, ReportsAFailedTransformWithItsStep)
{
    // A nonzero value makes the execute step fail; it is set back to 0 below so later hashing
    // works normally.
    SecTransformSetExecuteFailureForTesting(-4);
    try {
        VNT::HashProvider::getSHA256HashBase64Encoded("abc");
        ADD_FAILURE() << "no exception";
    } catch (std::runtime_error const& error) {
        // The hash function's message wraps the failing step's own message, so both names appear.
        EXPECT_STREQ(error.what(), "getSHA256HashBase64Encoded failed. error: SecTransformExecute failed. error: "
                                   "The transform failed (injected by a test).");
    }
    SecTransformSetExecuteFailureForTesting(0);
}

} // namespace
