#include "Internal/ZVSecKey.h"

#include <openssl/crypto.h>

#include <cstdio>

CFTypeID const ZVSecKey::kType = zvCFRegisterTypeID();

ZVSecKey::ZVSecKey(ZVSecKeyKind keyKind, EVP_PKEY* pkey) : ZVCFObject(kType, false, false), kind(keyKind), evp(pkey) {}

ZVSecKey::ZVSecKey(std::vector<UInt8> keyBytes)
    : ZVCFObject(kType, false, false), kind(ZVSecKeyKind::symmetric), evp(nullptr), bytes(std::move(keyBytes))
{
}

ZVSecKey::~ZVSecKey()
{
    EVP_PKEY_free(evp);
    if (!bytes.empty())
        OPENSSL_cleanse(const_cast<UInt8*>(bytes.data()), bytes.size());
}

bool ZVSecKey::equals(ZVCFObject const& other) const
{
    auto const& key = static_cast<ZVSecKey const&>(other);
    if (kind != key.kind)
        return false;
    if (kind == ZVSecKeyKind::symmetric)
        return bytes == key.bytes;
    return EVP_PKEY_eq(evp, key.evp) == 1;
}

void ZVSecKey::describe(std::u16string& out, int) const
{
    // Never the key's bytes: descriptions end up in traces.
    static char const* const kinds[] = {"public", "private", "AES"};
    char text[96];
    std::snprintf(text, sizeof text, "<SecKey %p: %s, %d bits>", static_cast<void const*>(this),
                  kinds[static_cast<int>(kind)],
                  evp != nullptr ? EVP_PKEY_get_bits(evp) : static_cast<int>(bytes.size() * 8));
    zvCFAppendASCII(out, text);
}

ZVSecKey const* zvSecKeyOf(SecKeyRef key)
{
    return zvCFCast<ZVSecKey>(key);
}

CFTypeID SecKeyGetTypeID()
{
    return ZVSecKey::kType;
}
