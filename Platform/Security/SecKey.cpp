/*
 * Wraps OpenSSL keys and raw AES bytes in one CF object type, ZVSecKey, and builds such keys: RSA
 * pairs from a size in a parameter dictionary, AES keys from data, and public or private keys from
 * DER. The public half of a new pair is made by encoding the pair as a public key and decoding it
 * again, so the public object owns a separate EVP_PKEY without the private numbers.
 * zvSecKeyEncodeDER and zvSecKeyCreateFromDER are the pair the keychain code uses to store keys
 * and to rebuild them when read back.
 */
#include "CFNumber.h"
#include "CFString.h"
#include "Internal/ZVSecError.h"
#include "Internal/ZVSecKey.h"
#include "Internal/ZVSecKeychain.h"
#include "zvCFRef.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>

CFTypeID const ZVSecKey::kType = zvCFRegisterTypeID();

// The object takes ownership of pkey, and the destructor frees it.
ZVSecKey::ZVSecKey(ZVSecKeyKind keyKind, EVP_PKEY* pkey) : ZVCFObject(kType, false, false), kind(keyKind), evp(pkey) {}

ZVSecKey::ZVSecKey(std::vector<UInt8> keyBytes)
    : ZVCFObject(kType, false, false), kind(ZVSecKeyKind::symmetric), evp(nullptr), bytes(std::move(keyBytes))
{
}

ZVSecKey::~ZVSecKey()
{
    EVP_PKEY_free(evp);
    // AES bytes are wiped in place before the vector frees them, so the key does not stay in freed
    // memory.
    if (!bytes.empty())
        OPENSSL_cleanse(const_cast<UInt8*>(bytes.data()), bytes.size());
}

bool ZVSecKey::equals(ZVCFObject const& other) const
{
    auto const& key = static_cast<ZVSecKey const&>(other);
    if (kind != key.kind)
        return false;
    // Kinds are compared first, so a public key never equals a private key. AES keys then compare
    // byte for byte, and RSA keys through OpenSSL.
    if (kind == ZVSecKeyKind::symmetric)
        return bytes == key.bytes;
    return EVP_PKEY_eq(evp, key.evp) == 1;
}

void ZVSecKey::describe(std::u16string& out, int) const
{
    // Never the key's bytes: descriptions end up in traces.
    static char const* const kinds[] = {"public", "private", "AES"};
    char text[96];
    // AES keys report their length in bits, so a 32-byte key shows as 256 bits.
    std::snprintf(text, sizeof text, "<SecKey %p: %s, %d bits>", static_cast<void const*>(this),
                  kinds[static_cast<int>(kind)],
                  evp != nullptr ? EVP_PKEY_get_bits(evp) : static_cast<int>(bytes.size() * 8));
    zvCFAppendASCII(out, text);
}

ZVSecKey const* zvSecKeyOf(SecKeyRef key)
{
    return zvCFCast<ZVSecKey>(key);
}

const CFStringRef kSecAttrKeyType = CFSTR("type");
const CFStringRef kSecAttrKeyTypeRSA = CFSTR("42");
const CFStringRef kSecAttrKeyTypeAES = CFSTR("2147483649");
const CFStringRef kSecAttrKeySizeInBits = CFSTR("bsiz");
const CFStringRef kSecAttrKeyClass = CFSTR("kcls");
const CFStringRef kSecAttrKeyClassPublic = CFSTR("0");
const CFStringRef kSecAttrKeyClassPrivate = CFSTR("1");
const CFStringRef kSecAttrKeyClassSymmetric = CFSTR("2");
const CFStringRef kSecUseKeychain = CFSTR("u_Keychain");

namespace {

constexpr int kMinRSABits = 1024;
constexpr int kMaxRSABits = 8192;

bool isString(CFTypeRef value, CFStringRef expected)
{
    return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() &&
           CFStringCompare(static_cast<CFStringRef>(value), expected, 0) == kCFCompareEqualTo;
}

// The size asked for, or 0 when it is missing or not a number.
int keySizeOf(CFDictionaryRef parameters)
{
    CFTypeRef const value = CFDictionaryGetValue(parameters, kSecAttrKeySizeInBits);
    // A CFNumber or a decimal string such as "2048" gives its value. A missing value or any other
    // type leaves 0, which SecKeyGeneratePair rejects as below 1024.
    int bits = 0;
    if (value != nullptr && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &bits);
    else if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID())
        bits = CFStringGetIntValue(static_cast<CFStringRef>(value));
    return bits;
}

// A key object of the public half only, so that handing out the public key
// never hands out the private numbers with it.
SecKeyRef publicHalf(EVP_PKEY* pair)
{
    unsigned char* encoded = nullptr;
    int const length = i2d_PUBKEY(pair, &encoded);
    if (length <= 0)
        return nullptr;
    // The DER round trip yields a second EVP_PKEY holding only the public numbers, and the pair
    // itself stays with the private key object.
    SecKeyRef const key = zvSecKeyCreateFromDER(ZVSecKeyKind::publicKey, std::vector<UInt8>(encoded, encoded + length));
    OPENSSL_free(encoded);
    return key;
}

} // namespace

bool zvSecKeyEncodeDER(ZVSecKey const& key, std::vector<UInt8>& der)
{
    // AES keys have no DER form here, so the keychain cannot store them.
    if (key.kind == ZVSecKeyKind::symmetric)
        return false;
    unsigned char* encoded = nullptr;
    int const length =
        key.kind == ZVSecKeyKind::publicKey ? i2d_PUBKEY(key.evp, &encoded) : i2d_PrivateKey(key.evp, &encoded);
    if (length <= 0)
        return false;
    der.assign(encoded, encoded + length);
    // The buffer is cleared before it is freed because, for a private key, it holds the private
    // numbers.
    OPENSSL_clear_free(encoded, static_cast<size_t>(length));
    return true;
}

SecKeyRef zvSecKeyCreateFromDER(ZVSecKeyKind kind, std::vector<UInt8> const& der)
{
    unsigned char const* cursor = der.data();
    auto const length = static_cast<long>(der.size());
    EVP_PKEY* const pkey = kind == ZVSecKeyKind::publicKey ? d2i_PUBKEY(nullptr, &cursor, length)
                                                           : d2i_AutoPrivateKey(nullptr, &cursor, length);
    if (pkey == nullptr)
        return nullptr;
    // A key is refused if bytes are left over after it, so a 300-byte blob whose key ends at byte
    // 294 fails. Symmetric is refused as a kind because only public and private keys come from
    // DER.
    if (cursor != der.data() + der.size() || kind == ZVSecKeyKind::symmetric) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return new ZVSecKey(kind, pkey);
}

OSStatus SecKeyGeneratePair(CFDictionaryRef parameters, SecKeyRef* publicKey, SecKeyRef* privateKey)
{
    int const bits = keySizeOf(parameters);
    // Both output pointers are required, and the size must lie in 1024..8192, so 512 or 16384 give
    // errSecParam.
    if (!isString(CFDictionaryGetValue(parameters, kSecAttrKeyType), kSecAttrKeyTypeRSA) || bits < kMinRSABits ||
        bits > kMaxRSABits || publicKey == nullptr || privateKey == nullptr)
        return errSecParam;
    EVP_PKEY* const pair = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (pair == nullptr)
        return errSecAllocate;
    // The private object takes the pair at once, so every later return frees it.
    zvCFRef<SecKeyRef> privateOne(zvCFAssume, new ZVSecKey(ZVSecKeyKind::privateKey, pair));
    zvCFRef publicOne(zvCFAssume, publicHalf(pair));
    if (!publicOne)
        return errSecAllocate;
    auto const keychain =
        static_cast<SecKeychainRef>(const_cast<void*>(CFDictionaryGetValue(parameters, kSecUseKeychain)));
    // The keys go into the keychain before they are handed out. If adding fails, both references
    // are released and the outputs stay untouched.
    OSStatus const added =
        keychain != nullptr ? zvKeychainAddItems(keychain, {publicOne.get(), privateOne.get()}) : errSecSuccess;
    if (added != errSecSuccess)
        return added;
    *publicKey = publicOne.release();
    *privateKey = privateOne.release();
    return errSecSuccess;
}

SecKeyRef SecKeyCreateFromData(CFDictionaryRef parameters, CFDataRef keyData, CFErrorRef* error)
{
    CFIndex const length = CFDataGetLength(keyData);
    if (!isString(CFDictionaryGetValue(parameters, kSecAttrKeyType), kSecAttrKeyTypeAES)) {
        zvSecSetError(error, errSecUnsupportedFormat, "Only AES keys can be made from data.");
        return nullptr;
    }
    if (length != 16 && length != 24 && length != 32) {
        zvSecSetError(error, errSecParam, "An AES key is 16, 24 or 32 bytes long.");
        return nullptr;
    }
    UInt8 const* bytes = CFDataGetBytePtr(keyData);
    // The bytes are copied, so the caller may release keyData afterwards.
    return new ZVSecKey(std::vector<UInt8>(bytes, bytes + length));
}
