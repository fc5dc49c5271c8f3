#pragma once
// Items of keychains: searching, and import and export of keys and
// certificates.
#include "CFArray.h"
#include "CFData.h"
#include "CFDictionary.h"
#include "SecCertificate.h"
#include "SecKey.h"
#include "SecKeychain.h"

extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassKey;
extern const CFStringRef kSecClassCertificate;
extern const CFStringRef kSecMatchSearchList;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;
extern const CFStringRef kSecMatchLimitAll;

// Looks through the keychains of kSecMatchSearchList (there is no default
// list) for items of kSecClass; keys may be narrowed by kSecAttrKeyType and
// kSecAttrKeyClass. *result is the first item found (kSecMatchLimitOne, the
// default) or an array of all. errSecItemNotFound when nothing matches;
// errSecInteractionNotAllowed when a private key is asked of a locked
// keychain.
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);

// Adds the certificate to an unlocked keychain; errSecDuplicateItem when it
// holds it already.
OSStatus SecCertificateAddToKeychain(SecCertificateRef certificate, SecKeychainRef keychain);

typedef UInt32 SecExternalFormat;
typedef UInt32 SecExternalItemType;
typedef UInt32 SecItemImportExportFlags;
typedef UInt32 SecKeyImportExportFlags;

enum : SecExternalFormat
{
    kSecFormatUnknown = 0,
    kSecFormatOpenSSL = 1,      // keys: DER SubjectPublicKeyInfo, DER RSAPrivateKey
    kSecFormatX509Cert = 9,     // a certificate's DER bytes
    kSecFormatPEMSequence = 10, // PEM blocks: CERTIFICATE, PUBLIC KEY, RSA PRIVATE KEY
};
enum : SecExternalItemType
{
    kSecItemTypeUnknown = 0,
    kSecItemTypePrivateKey = 1,
    kSecItemTypePublicKey = 2,
    kSecItemTypeSessionKey = 3,
    kSecItemTypeCertificate = 4,
    kSecItemTypeAggregate = 5,
};
enum : SecItemImportExportFlags
{
    kSecItemPemArmour = 1,
};
enum : SecKeyImportExportFlags
{
    kSecKeyImportOnlyOne = 1,
    kSecKeySecurePassphrase = 2,
    kSecKeyNoAccessControl = 4,
};

// Accepted for the signatures' sake: no passphrase-protected form is offered.
struct SecItemImportExportKeyParameters
{
    UInt32 version;
    SecKeyImportExportFlags flags;
    CFTypeRef passphrase;
    CFStringRef alertTitle;
    CFStringRef alertPrompt;
    SecAccessRef accessRef;
    CFArrayRef keyUsage;
    CFArrayRef keyAttributes;
};

// A key or certificate, or an array of them (kSecFormatPEMSequence only).
// kSecFormatUnknown picks kSecFormatOpenSSL for a key and kSecFormatX509Cert
// for a certificate; kSecItemPemArmour makes either PEM.
OSStatus SecItemExport(CFTypeRef secItemOrArray, SecExternalFormat outputFormat, SecItemImportExportFlags flags,
                       SecItemImportExportKeyParameters const* keyParams, CFDataRef* exportedData);
// Reads keys and certificates. A null or kSecFormatUnknown format is found
// from the bytes (PEM, a DER certificate, a DER key) and written back, as
// the item type is; a DER key needs its item type. With importKeychain
// (unlocked) the items are added to it; with outItems they are returned.
// errSecUnknownFormat when the bytes are none of these.
OSStatus SecItemImport(CFDataRef importedData, CFStringRef fileNameOrExtension, SecExternalFormat* inputFormat,
                       SecExternalItemType* itemType, SecItemImportExportFlags flags,
                       SecItemImportExportKeyParameters const* keyParams, SecKeychainRef importKeychain,
                       CFArrayRef* outItems);
