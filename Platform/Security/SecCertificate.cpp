/*
 * Wraps an OpenSSL X509 together with its DER bytes as a CF object. Certificates come either from
 * DER bytes the caller gives or from an X509 that other parts of the library already hold.
 * Equality and hashing both use the DER bytes, so two objects made from the same bytes compare
 * equal and hash alike. The subject summary and the description read the subject's common name
 * through one shared helper. The public key is handed out as a public SecKey that the caller
 * releases.
 */
#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecKey.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <memory>
#include <string>

CFTypeID const ZVSecCertificate::kType = zvCFRegisterTypeID();

ZVSecCertificate::ZVSecCertificate(X509* certificate, std::vector<UInt8> derBytes)
    : ZVCFObject(kType, false, false), x509(certificate), der(std::move(derBytes))
{
}

ZVSecCertificate::~ZVSecCertificate()
{
    // Frees the one reference this object holds. That reference comes either from d2i_X509 or from
    // the X509_up_ref in zvSecCertificateCreateWithX509.
    X509_free(x509);
}

bool ZVSecCertificate::equals(ZVCFObject const& other) const
{
    // Compares the encoded bytes only, so two certificates parsed separately from the same DER are
    // equal.
    return der == static_cast<ZVSecCertificate const&>(other).der;
}

CFHashCode ZVSecCertificate::hash() const
{
    // Hashes the same DER bytes that equals compares, so equal certificates always get equal
    // hashes.
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<char const*>(der.data()), der.size()));
}

namespace {

ZVSecCertificate const* certificateOf(SecCertificateRef certificate)
{
    return zvCFCast<ZVSecCertificate>(certificate);
}

// The text of one subject attribute as UTF-8; empty when it cannot be read.
std::string entryText(X509_NAME_ENTRY const* entry)
{
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the buffer and returns a negative length on failure. Both a
    // failure and a zero length give an empty string, and the buffer is freed either way.
    int const length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    std::string text = length > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(length)) : "";
    OPENSSL_free(utf8);
    return text;
}

CFStringRef createString(std::string const& text)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The index of the subject's common name, or -1.
int commonNameIndex(X509 const* x509)
{
    // A start of -1 searches from the first entry, so the first common name wins when the subject
    // has several.
    return X509_NAME_get_index_by_NID(X509_get_subject_name(x509), NID_commonName, -1);
}

} // namespace

// Gives text such as "<SecCertificate 0x… [example.com]>", and leaves out the bracketed part when
// the subject has no common name.
void ZVSecCertificate::describe(std::u16string& out, int) const
{
    char text[32];
    std::snprintf(text, sizeof text, "<SecCertificate %p", static_cast<void const*>(this));
    zvCFAppendASCII(out, text);
    int const index = commonNameIndex(x509);
    if (index >= 0) {
        std::string const name = entryText(X509_NAME_get_entry(X509_get_subject_name(x509), index));
        out += u" [";
        out.append(name.begin(), name.end());
        out += u"]";
    }
    out += u">";
}

SecCertificateRef zvSecCertificateCreateWithX509(X509* x509)
{
    unsigned char* encoded = nullptr;
    // With a null output pointer, i2d_X509 allocates the encoding itself. A null x509 is turned
    // into the same failure value, -1, without calling OpenSSL.
    int const length = x509 != nullptr ? i2d_X509(x509, &encoded) : -1;
    if (length <= 0)
        return nullptr;
    std::vector<UInt8> der(encoded, encoded + length);
    OPENSSL_free(encoded);
    // The new object takes over one reference while the caller keeps its own, so one more
    // reference is taken here.
    X509_up_ref(x509);
    return new ZVSecCertificate(x509, std::move(der));
}

X509* zvSecCertificateX509(SecCertificateRef certificate)
{
    ZVSecCertificate const* object = certificateOf(certificate);
    return object != nullptr ? object->x509 : nullptr;
}

CFTypeID SecCertificateGetTypeID()
{
    return ZVSecCertificate::kType;
}

SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef, CFDataRef data)
{
    CFIndex const length = CFDataGetLength(data);
    unsigned char const* bytes = CFDataGetBytePtr(data);
    if (length <= 0)
        return nullptr;
    // d2i_X509 moves cursor past the bytes it parsed. Comparing cursor with the end rejects any
    // trailing bytes: a certificate followed by 10 extra bytes gives null.
    unsigned char const* cursor = bytes;
    X509* const x509 = d2i_X509(nullptr, &cursor, length);
    if (x509 == nullptr)
        return nullptr;
    if (cursor != bytes + length) {
        X509_free(x509);
        return nullptr;
    }
    // The DER kept is the caller's own bytes, which the check above showed are exactly one
    // certificate.
    return new ZVSecCertificate(x509, std::vector<UInt8>(bytes, bytes + length));
}

CFDataRef SecCertificateCopyData(SecCertificateRef certificate)
{
    ZVSecCertificate const* object = certificateOf(certificate);
    if (object == nullptr)
        return nullptr;
    return CFDataCreate(nullptr, object->der.data(), static_cast<CFIndex>(object->der.size()));
}

CFStringRef SecCertificateCopySubjectSummary(SecCertificateRef certificate)
{
    ZVSecCertificate const* object = certificateOf(certificate);
    if (object == nullptr)
        return nullptr;
    X509_NAME const* subject = X509_get_subject_name(object->x509);
    int const index = commonNameIndex(object->x509);
    if (index < 0 && X509_NAME_entry_count(subject) == 0)
        return nullptr;
    // When there is no common name, this falls back to entry 0. For a subject "O=Example" the
    // result is "Example"; for "O=Example, CN=host" it is "host".
    return createString(entryText(X509_NAME_get_entry(subject, index >= 0 ? index : 0)));
}

OSStatus SecCertificateCopyPublicKey(SecCertificateRef certificate, SecKeyRef* key)
{
    ZVSecCertificate const* object = certificateOf(certificate);
    if (object == nullptr || key == nullptr)
        return errSecParam;
    // X509_get_pubkey returns a new reference, which the ZVSecKey takes over; the caller releases
    // the key.
    EVP_PKEY* const pkey = X509_get_pubkey(object->x509);
    if (pkey == nullptr)
        return errSecUnsupportedFormat;
    *key = new ZVSecKey(ZVSecKeyKind::publicKey, pkey);
    return errSecSuccess;
}
