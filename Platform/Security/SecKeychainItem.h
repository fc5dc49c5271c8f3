#pragma once
// Generic passwords: secrets kept in a keychain under a service and an
// account name (byte strings compared exactly; one item per pair).
//
// Without a keychain the user's default keychain is meant:
// "login.keychain" in $HOME/Library/Keychains (folder made 0700, file
// 0600, replaced as a whole, never through a symbolic link), made on first
// use. Its secrets are sealed under a random key of this user's own, kept
// beside it in "login.keychain.key" (0600); the stand-in unlocks it with
// that key, so no call ever prompts. Another keychain must have been
// unlocked for its secrets to be read or stored (errSecInteractionNotAllowed).
//
// Changes from one process are ordered; two processes changing the same
// keychain at once may lose one change (the last whole file wins).
#include "SecKeychain.h"

typedef struct ZVSecKeychainItem* SecKeychainItemRef;
typedef UInt32 SecKeychainAttrType;

struct SecKeychainAttribute
{
    SecKeychainAttrType tag;
    UInt32 length;
    void* data;
};

struct SecKeychainAttributeList
{
    UInt32 count;
    SecKeychainAttribute* attr;
};

// keychainOrArray: null for the default keychain, or one keychain. Either
// out pointer may be null. The secret comes in memory the caller gives back
// with SecKeychainItemFreeContent; the item reference (which keeps its
// keychain) is released with CFRelease. errSecItemNotFound when no item
// has this service and account.
OSStatus SecKeychainFindGenericPassword(CFTypeRef keychainOrArray, UInt32 serviceNameLength, char const* serviceName,
                                        UInt32 accountNameLength, char const* accountName, UInt32* passwordLength,
                                        void** passwordData, SecKeychainItemRef* itemRef);

// keychain: null for the default keychain. errSecDuplicateItem when an item
// has this service and account already (it is left as it was).
OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 serviceNameLength, char const* serviceName,
                                       UInt32 accountNameLength, char const* accountName, UInt32 passwordLength,
                                       void const* passwordData, SecKeychainItemRef* itemRef);

// Replaces the item's secret (null data leaves it). Attributes cannot be
// changed here: a list with any attribute gives errSecUnimplemented.
// errSecItemNotFound when the item is no longer in its keychain.
OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef itemRef, SecKeychainAttributeList const* attrList,
                                                UInt32 length, void const* data);

// Wipes and frees a secret returned by SecKeychainFindGenericPassword;
// attribute lists are never handed out, so attrList must be null.
OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList* attrList, void* data);
