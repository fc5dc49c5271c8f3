/*
 * Answers keychain queries by turning the query's class and key attributes into record kinds. It
 * then asks each listed keychain for the items of each kind and collects new references in a
 * Found. That holder releases everything on return, so the result holds its own retain: either an
 * array or a single item. Adding a certificate checks the object's type and hands it on to the
 * keychain's all-or-none add.
 */
#include "SecItem.h"

#include "CFString.h"
#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecKey.h"
#include "Internal/ZVSecKeychain.h"

#include <vector>

// Query keys and values are compared by their text, not by identity, so a caller's own CFString
// with the same characters matches too.
const CFStringRef kSecClass = CFSTR("class");
const CFStringRef kSecClassKey = CFSTR("keys");
const CFStringRef kSecClassCertificate = CFSTR("cert");
const CFStringRef kSecMatchSearchList = CFSTR("m_SearchList");
const CFStringRef kSecMatchLimit = CFSTR("m_Limit");
const CFStringRef kSecMatchLimitOne = CFSTR("m_LimitOne");
const CFStringRef kSecMatchLimitAll = CFSTR("m_LimitAll");

namespace {

// The items found so far; released unless handed on.
struct Found
{
    // Releases every reference collected, including those gathered before a failing keychain
    // stopped the search.
    ~Found()
    {
        for (CFTypeRef item : items)
            CFRelease(item);
    }
    std::vector<CFTypeRef> items;
};

bool equalStrings(CFTypeRef value, CFStringRef expected)
{
    // A missing value, or one that is not a string, never matches.
    return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() &&
           CFStringCompare(static_cast<CFStringRef>(value), expected, 0) == kCFCompareEqualTo;
}

// The kinds of record the query asks for; none when it names no class we
// keep, or a key type other than RSA.
std::vector<ZVKeychainRecordKind> kindsOf(CFDictionaryRef query)
{
    CFTypeRef const itemClass = CFDictionaryGetValue(query, kSecClass);
    if (equalStrings(itemClass, kSecClassCertificate))
        return {ZVKeychainRecordKind::certificate};
    CFTypeRef const keyType = CFDictionaryGetValue(query, kSecAttrKeyType);
    // A key query with no key type counts as RSA. Any other class, or any other key type, yields
    // no kinds and so errSecItemNotFound.
    if (!equalStrings(itemClass, kSecClassKey) || (keyType != nullptr && !equalStrings(keyType, kSecAttrKeyTypeRSA)))
        return {};
    CFTypeRef const keyClass = CFDictionaryGetValue(query, kSecAttrKeyClass);
    // With no key class, public keys are gathered before private ones. The single-item result is
    // therefore a public key whenever any listed keychain holds one.
    if (keyClass == nullptr)
        return {ZVKeychainRecordKind::publicKey, ZVKeychainRecordKind::privateKey};
    if (equalStrings(keyClass, kSecAttrKeyClassPublic))
        return {ZVKeychainRecordKind::publicKey};
    if (equalStrings(keyClass, kSecAttrKeyClassPrivate))
        return {ZVKeychainRecordKind::privateKey};
    return {};
}

OSStatus search(CFArrayRef keychains, std::vector<ZVKeychainRecordKind> const& kinds, Found& found)
{
    // Keychains are searched in list order and kinds in the order kindsOf gives. The first failing
    // status, such as errSecInteractionNotAllowed for private keys of a locked keychain, ends the
    // whole search.
    for (CFIndex index = 0; index < CFArrayGetCount(keychains); ++index) {
        auto const keychain = static_cast<SecKeychainRef>(const_cast<void*>(CFArrayGetValueAtIndex(keychains, index)));
        for (ZVKeychainRecordKind kind : kinds)
            if (OSStatus const status = zvKeychainCopyItems(keychain, kind, found.items); status != errSecSuccess)
                return status;
    }
    return errSecSuccess;
}

} // namespace

OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result)
{
    if (query == nullptr || result == nullptr)
        return errSecParam;
    auto const keychains = static_cast<CFArrayRef>(CFDictionaryGetValue(query, kSecMatchSearchList));
    Found found;
    if (OSStatus const status = search(keychains, kindsOf(query), found); status != errSecSuccess)
        return status;
    if (found.items.empty())
        return errSecItemNotFound;
    // Any limit other than kSecMatchLimitAll, including none at all, returns only the first item
    // found.
    if (equalStrings(CFDictionaryGetValue(query, kSecMatchLimit), kSecMatchLimitAll))
        *result = CFArrayCreate(nullptr, found.items.data(), static_cast<CFIndex>(found.items.size()),
                                &kCFTypeArrayCallBacks);
    else
        *result = CFRetain(found.items.front());
    return errSecSuccess;
}

OSStatus SecCertificateAddToKeychain(SecCertificateRef certificate, SecKeychainRef keychain)
{
    // Only a certificate object is passed on, so a key given here returns errSecParam rather than
    // being stored.
    if (zvCFCast<ZVSecCertificate>(certificate) == nullptr)
        return errSecParam;
    return zvKeychainAddItems(keychain, {certificate});
}
