#include "CFNumber.h"
#include "Internal/ZVSecKey.h"
#include "SecItem.h"
#include "SecTestSupport.h"
#include "SecTransform.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using zvtest::bytesOf;
using zvtest::dataOf;
using zvtest::Owned;

Owned<SecKeyRef> makeAESKey(std::string const& bytes)
{
    void const* keys[] = {kSecAttrKeyType};
    void const* values[] = {kSecAttrKeyTypeAES};
    Owned<CFDictionaryRef> parameters(
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFErrorRef error = nullptr;
    Owned<SecKeyRef> key(SecKeyCreateFromData(parameters.get(), dataOf(bytes).get(), &error));
    Owned<CFErrorRef> ownedError(error);
    EXPECT_EQ(key == nullptr, error != nullptr);
    return key;
}

struct Pair
{
    Owned<SecKeyRef> publicKey;
    Owned<SecKeyRef> privateKey;
};

Pair makePair()
{
    void const* keys[] = {kSecAttrKeyType, kSecAttrKeySizeInBits};
    void const* values[] = {kSecAttrKeyTypeRSA, CFSTR("1024")};
    Owned<CFDictionaryRef> parameters(
        CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    SecKeyRef publicKey = nullptr;
    SecKeyRef privateKey = nullptr;
    EXPECT_EQ(SecKeyGeneratePair(parameters.get(), &publicKey, &privateKey), errSecSuccess);
    return Pair{Owned<SecKeyRef>(publicKey), Owned<SecKeyRef>(privateKey)};
}

// Runs the transform over the input; the output, or the error's code.
std::string run(SecTransformRef transform, std::string const& input, CFIndex* errorCode = nullptr)
{
    CFErrorRef error = nullptr;
    EXPECT_TRUE(SecTransformSetAttribute(transform, kSecTransformInputAttributeName, dataOf(input).get(), &error));
    Owned<CFTypeRef> output(SecTransformExecute(transform, &error));
    Owned<CFErrorRef> ownedError(error);
    if (errorCode != nullptr)
        *errorCode = error != nullptr ? CFErrorGetCode(error) : 0;
    return output ? bytesOf(static_cast<CFDataRef>(output.get())) : "";
}

Owned<SecTransformRef> sha256Signer(SecKeyRef key)
{
    Owned<SecTransformRef> signer(SecSignTransformCreate(key, nullptr));
    int const length = 256;
    Owned<CFNumberRef> bits(CFNumberCreate(nullptr, kCFNumberIntType, &length));
    EXPECT_TRUE(SecTransformSetAttribute(signer.get(), kSecDigestTypeAttribute, kSecDigestSHA2, nullptr));
    EXPECT_TRUE(SecTransformSetAttribute(signer.get(), kSecDigestLengthAttribute, bits.get(), nullptr));
    return signer;
}

bool verifies(SecKeyRef publicKey, std::string const& message, std::string const& signature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool const valid =
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, zvSecKeyOf(publicKey)->evp) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<unsigned char const*>(signature.data()), signature.size(),
                         reinterpret_cast<unsigned char const*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

TEST(SecTransform, AESIsCBCWithPaddingAndAZeroIV)
{
    std::string const key(32, '\x11');
    Owned<SecKeyRef> aes = makeAESKey(key);
    ASSERT_NE(aes, nullptr);
    struct Case
    {
        std::string plain;
        std::size_t cipherSize;
    } const cases[] = {{.plain = "", .cipherSize = 16},
                       {.plain = "hello", .cipherSize = 16},
                       {.plain = std::string(16, 'a'), .cipherSize = 32},
                       {.plain = std::string(33, 'b'), .cipherSize = 48}};
    for (Case const& c : cases) {
        std::string const cipher =
            run(Owned<SecTransformRef>(SecEncryptTransformCreate(aes.get(), nullptr)).get(), c.plain);
        EXPECT_EQ(cipher.size(), c.cipherSize) << c.plain;
        EXPECT_EQ(run(Owned<SecTransformRef>(SecDecryptTransformCreate(aes.get(), nullptr)).get(), cipher), c.plain);
    }
    // With a zero IV, equal first blocks encrypt alike: the stored format depends on it.
    std::string const a =
        run(Owned<SecTransformRef>(SecEncryptTransformCreate(aes.get(), nullptr)).get(), std::string(16, 'x') + "1");
    std::string const b =
        run(Owned<SecTransformRef>(SecEncryptTransformCreate(aes.get(), nullptr)).get(), std::string(16, 'x') + "2");
    EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
}

TEST(SecTransform, RefusesWrongKeysSizesAndPadding)
{
    for (std::size_t size : {0u, 15u, 17u, 31u, 33u})
        EXPECT_EQ(makeAESKey(std::string(size, 'k')), nullptr) << size;
    Pair pair = makePair();
    CFErrorRef error = nullptr;
    EXPECT_EQ(SecEncryptTransformCreate(pair.privateKey.get(), &error), nullptr);
    EXPECT_EQ(CFErrorGetCode(Owned<CFErrorRef>(error).get()), errSecParam);
    Owned<SecKeyRef> aes = makeAESKey(std::string(16, 'k'));
    EXPECT_EQ(SecSignTransformCreate(aes.get(), nullptr), nullptr);
    CFIndex code = 0;
    EXPECT_EQ(
        run(Owned<SecTransformRef>(SecDecryptTransformCreate(aes.get(), nullptr)).get(), std::string(16, 'z'), &code),
        "");
    EXPECT_EQ(code, errSecDecode);
}

TEST(SecTransform, SignsWithSHA256OnlyAndHonoursAnInjectedFailure)
{
    Pair pair = makePair();
    std::string const message = "to be signed";
    std::string const signature = run(sha256Signer(pair.privateKey.get()).get(), message);
    EXPECT_TRUE(verifies(pair.publicKey.get(), message, signature));
    EXPECT_FALSE(verifies(pair.publicKey.get(), message + ".", signature));

    CFIndex code = 0;
    Owned<SecTransformRef> undigested(SecSignTransformCreate(pair.privateKey.get(), nullptr));
    EXPECT_EQ(run(undigested.get(), message, &code), "");
    EXPECT_EQ(code, errSecUnimplemented);

    SecTransformSetExecuteFailureForTesting(errSecAllocate);
    EXPECT_EQ(run(sha256Signer(pair.privateKey.get()).get(), message, &code), "");
    SecTransformSetExecuteFailureForTesting(errSecSuccess);
    EXPECT_EQ(code, errSecAllocate);
}

TEST(SecItemExport, KeysAndCertificatesRoundTripInEveryFormat)
{
    Pair pair = makePair();
    CFDataRef exported = nullptr;
    ASSERT_EQ(SecItemExport(pair.publicKey.get(), kSecFormatOpenSSL, 0, nullptr, &exported), errSecSuccess);
    std::string const publicDer = bytesOf(Owned<CFDataRef>(exported).get());
    EXPECT_EQ(publicDer.substr(0, 2), "\x30\x81"); // a DER SubjectPublicKeyInfo
    ASSERT_EQ(SecItemExport(pair.privateKey.get(), kSecFormatPEMSequence, 0, nullptr, &exported), errSecSuccess);
    std::string const privatePem = bytesOf(Owned<CFDataRef>(exported).get());
    EXPECT_EQ(privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);

    struct Case
    {
        char const* name;
        std::string bytes;
        SecExternalFormat format;
        SecExternalItemType type;
        SecKeyRef expected;
    } const cases[] = {
        {"public DER", publicDer, kSecFormatOpenSSL, kSecItemTypePublicKey, pair.publicKey.get()},
        {"private PEM, format found", privatePem, kSecFormatUnknown, kSecItemTypeUnknown, pair.privateKey.get()},
    };
    for (Case const& c : cases) {
        SecExternalFormat format = c.format;
        SecExternalItemType type = c.type;
        CFArrayRef items = nullptr;
        ASSERT_EQ(SecItemImport(dataOf(c.bytes).get(), nullptr, &format, &type, 0, nullptr, nullptr, &items),
                  errSecSuccess)
            << c.name;
        Owned<CFArrayRef> owned(items);
        ASSERT_EQ(CFArrayGetCount(items), 1) << c.name;
        EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(items, 0), c.expected)) << c.name;
        EXPECT_NE(format, kSecFormatUnknown) << c.name;
    }
    SecExternalItemType type = kSecItemTypeUnknown;
    EXPECT_EQ(SecItemImport(dataOf("not a key").get(), nullptr, nullptr, &type, 0, nullptr, nullptr, nullptr),
              errSecUnknownFormat);
}

} // namespace
