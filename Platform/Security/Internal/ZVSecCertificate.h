#pragma once
// The object behind SecCertificateRef, for the stand-in's own files (trust
// evaluation takes the X509 of a certificate, and makes certificates from
// the peer's chain).
#include "SecCertificate.h"
#include "ZVCFObject.h"

#include <openssl/x509.h>

#include <vector>

struct ZVSecCertificate final : ZVCFObject
{
    static CFTypeID const kType;

    // Takes over the one reference of certificate.
    ZVSecCertificate(X509* certificate, std::vector<UInt8> derBytes);
    ~ZVSecCertificate() override;

    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;

    X509* const x509;
    std::vector<UInt8> const der;
};

// A certificate over x509, which gains a reference (the caller keeps its
// own); null when it cannot be encoded.
SecCertificateRef zvSecCertificateCreateWithX509(X509* x509);
// Lent for as long as the certificate lives; null for anything else.
X509* zvSecCertificateX509(SecCertificateRef certificate);
