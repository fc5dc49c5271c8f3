#include "SecCertificate.h"
#include "Internal/ZVSecKey.h"
#include "SecTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct PKeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free
{
    void operator()(X509* x509) const { X509_free(x509); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

using zvtest::Owned;

struct Attribute
{
    char const* field;
    char const* value;
};

// A self-signed certificate's DER bytes with these subject attributes.
std::vector<UInt8> makeCertificate(EVP_PKEY* key, std::vector<Attribute> const& subject)
{
    std::unique_ptr<X509, X509Free> x509(X509_new());
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_NAME* name = X509_get_subject_name(x509.get());
    for (Attribute const& attribute : subject)
        X509_NAME_add_entry_by_txt(name, attribute.field, MBSTRING_UTF8,
                                   reinterpret_cast<unsigned char const*>(attribute.value), -1, -1, 0);
    X509_set_issuer_name(x509.get(), name);
    X509_set_pubkey(x509.get(), key);
    X509_sign(x509.get(), key, EVP_sha256());
    unsigned char* der = nullptr;
    int const length = i2d_X509(x509.get(), &der);
    std::vector<UInt8> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

Owned<CFDataRef> dataOf(std::vector<UInt8> const& bytes)
{
    return Owned<CFDataRef>(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
}

std::string utf8(CFStringRef text)
{
    char buffer[256] = {};
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

class SecCertificateTest : public testing::Test
{
protected:
    PKey key{EVP_EC_gen("P-256")};
};

TEST_F(SecCertificateTest, KeepsItsBytesNameAndPublicKey)
{
    std::vector<UInt8> const der = makeCertificate(key.get(), {{"O", "Works"}, {"CN", "print-01.example"}});
    Owned<SecCertificateRef> certificate(SecCertificateCreateWithData(nullptr, dataOf(der).get()));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(CFGetTypeID(certificate.get()), SecCertificateGetTypeID());

    Owned<CFDataRef> copied(SecCertificateCopyData(certificate.get()));
    EXPECT_EQ(std::vector<UInt8>(CFDataGetBytePtr(copied.get()), CFDataGetBytePtr(copied.get()) + der.size()), der);
    EXPECT_EQ(CFDataGetLength(copied.get()), static_cast<CFIndex>(der.size()));

    EXPECT_EQ(utf8(Owned<CFStringRef>(SecCertificateCopySubjectSummary(certificate.get())).get()), "print-01.example");
    EXPECT_NE(utf8(Owned<CFStringRef>(CFCopyDescription(certificate.get())).get()).find("[print-01.example]>"),
              std::string::npos);

    SecKeyRef publicKey = nullptr;
    ASSERT_EQ(SecCertificateCopyPublicKey(certificate.get(), &publicKey), errSecSuccess);
    Owned<SecKeyRef> ownedKey(publicKey);
    ASSERT_NE(zvSecKeyOf(publicKey), nullptr);
    EXPECT_EQ(zvSecKeyOf(publicKey)->kind, ZVSecKeyKind::publicKey);
    EXPECT_EQ(EVP_PKEY_eq(zvSecKeyOf(publicKey)->evp, key.get()), 1);
}

TEST_F(SecCertificateTest, WithoutCommonNameSummarisesByTheFirstAttribute)
{
    std::vector<UInt8> const der = makeCertificate(key.get(), {{"O", "Works"}, {"OU", "Print"}});
    Owned<SecCertificateRef> certificate(SecCertificateCreateWithData(nullptr, dataOf(der).get()));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(utf8(Owned<CFStringRef>(SecCertificateCopySubjectSummary(certificate.get())).get()), "Works");
}

TEST_F(SecCertificateTest, RefusesAnythingButExactlyOneCertificate)
{
    std::vector<UInt8> const der = makeCertificate(key.get(), {{"CN", "a"}});
    std::vector<UInt8> trailing = der;
    trailing.push_back(0);
    std::vector<UInt8> const truncated(der.begin(), der.end() - 1);
    struct Case
    {
        char const* name;
        std::vector<UInt8> bytes;
    } const cases[] = {
        {.name = "empty", .bytes = {}},
        {.name = "not DER", .bytes = {'h', 'e', 'l', 'l', 'o'}},
        {.name = "a byte after the certificate", .bytes = trailing},
        {.name = "last byte missing", .bytes = truncated},
    };
    for (Case const& c : cases) {
        Owned<SecCertificateRef> certificate(SecCertificateCreateWithData(nullptr, dataOf(c.bytes).get()));
        EXPECT_EQ(certificate, nullptr) << c.name;
    }
    EXPECT_EQ(SecCertificateCreateWithData(nullptr, nullptr), nullptr);
}

TEST_F(SecCertificateTest, EqualExactlyWhenTheBytesAreEqual)
{
    std::vector<UInt8> const der = makeCertificate(key.get(), {{"CN", "same"}});
    Owned<SecCertificateRef> first(SecCertificateCreateWithData(nullptr, dataOf(der).get()));
    Owned<SecCertificateRef> second(SecCertificateCreateWithData(nullptr, dataOf(der).get()));
    Owned<SecCertificateRef> other(
        SecCertificateCreateWithData(nullptr, dataOf(makeCertificate(key.get(), {{"CN", "other"}})).get()));
    EXPECT_TRUE(CFEqual(first.get(), second.get()));
    EXPECT_EQ(CFHash(first.get()), CFHash(second.get()));
    EXPECT_FALSE(CFEqual(first.get(), other.get()));
}

} // namespace
