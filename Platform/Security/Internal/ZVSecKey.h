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
