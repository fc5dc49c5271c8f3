#pragma once
// The object behind SecKeyRef, for the stand-in's own files: an RSA key
// held by OpenSSL, or the bytes of an AES key.
#include "SecKey.h"
#include "ZVCFObject.h"

#include <openssl/evp.h>

#include <vector>

enum class ZVSecKeyKind
{
    publicKey,
    privateKey,
    symmetric,
};

struct ZVSecKey final : ZVCFObject
{
    static CFTypeID const kType;

    // Takes over the one reference of pkey.
    ZVSecKey(ZVSecKeyKind keyKind, EVP_PKEY* pkey);
    explicit ZVSecKey(std::vector<UInt8> keyBytes);
    ~ZVSecKey() override;

    bool equals(ZVCFObject const& other) const override;
    void describe(std::u16string& out, int indent) const override;

    ZVSecKeyKind const kind;
    EVP_PKEY* const evp;
    std::vector<UInt8> const bytes;
};

// The key object when key is a SecKey, else null.
ZVSecKey const* zvSecKeyOf(SecKeyRef key);

// A public key as a DER SubjectPublicKeyInfo, a private one as a DER
// RSAPrivateKey; false for an AES key.
bool zvSecKeyEncodeDER(ZVSecKey const& key, std::vector<UInt8>& der);
// The key of that kind in exactly these DER bytes (a private key may also
// be PKCS #8), else null.
SecKeyRef zvSecKeyCreateFromDER(ZVSecKeyKind kind, std::vector<UInt8> const& der);
