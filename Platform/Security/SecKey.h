#pragma once
// Keys: RSA public and private keys, and AES keys. Immutable; a private or
// AES key's bytes are wiped when its last reference goes.
#include "CFData.h"
#include "CFDictionary.h"
#include "CFError.h"
#include "SecBase.h"

extern const CFStringRef kSecAttrKeyType;
extern const CFStringRef kSecAttrKeyTypeRSA;
extern const CFStringRef kSecAttrKeyTypeAES;
extern const CFStringRef kSecAttrKeySizeInBits;
extern const CFStringRef kSecAttrKeyClass;
extern const CFStringRef kSecAttrKeyClassPublic;
extern const CFStringRef kSecAttrKeyClassPrivate;
extern const CFStringRef kSecAttrKeyClassSymmetric;
extern const CFStringRef kSecUseKeychain;

// An RSA pair of kSecAttrKeySizeInBits (a CFNumber or a decimal CFString,
// 1024 to 8192) bits. With kSecUseKeychain, an unlocked keychain, both keys
// are also added to it. errSecParam for anything but RSA or a size out of
// range; the keychain's own codes otherwise.
OSStatus SecKeyGeneratePair(CFDictionaryRef parameters, SecKeyRef* publicKey, SecKeyRef* privateKey);

// An AES key (kSecAttrKeyType = kSecAttrKeyTypeAES) over 16, 24 or 32 bytes;
// otherwise null, and *error (when given) an OSStatus-domain error the
// caller releases.
SecKeyRef SecKeyCreateFromData(CFDictionaryRef parameters, CFDataRef keyData, CFErrorRef* error);
