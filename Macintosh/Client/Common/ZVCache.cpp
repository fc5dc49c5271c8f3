/*
 * Keeps the login controller's cached values in CFPreferences and builds the dotted keys they are
 * stored under. Each key builder returns a new string that the caller releases. keyOf joins a
 * fixed prefix and the given parts with dots and does not escape the parts. CopyObject and
 * SetObject look up the domain on every call, so sApplicationID must be set before the first read
 * or write. The time-out functions use them to store decimal text.
 */
#include "ZVCache.h"

#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <charconv>
#include <initializer_list>
#include <string>

// domain() reads this on every call, so changing it sends later reads and writes elsewhere.
CFStringRef ZVCache::sApplicationID = nullptr;

namespace {

// The prefix and each part after a dot, as the "%@.%@..." formats give it.
CFStringRef keyOf(char const* prefix, std::initializer_list<CFStringRef> parts)
{
    // Mutable while it is built, returned as an immutable reference that the caller owns.
    CFMutableStringRef const key = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(key, prefix, kCFStringEncodingUTF8);
    // Example: prefix "timeout" with the part "server1.en" gives "timeout.server1.en".
    for (CFStringRef part : parts)
        CFStringAppendFormat(key, nullptr, CFSTR(".%@"), part);
    return key;
}

CFStringRef domain()
{
    return ZVCache::sApplicationID != nullptr ? ZVCache::sApplicationID : kCFPreferencesCurrentApplication;
}

} // namespace

CFPropertyListRef ZVCache::CopyObject(CFStringRef key)
{
    // The standard preference search includes the current-user, current-host scope that SetObject
    // writes to.
    return CFPreferencesCopyAppValue(key, domain());
}

bool ZVCache::SetObject(CFStringRef key, CFPropertyListRef value)
{
    CFPreferencesSetValue(key, value, domain(), kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    // Synchronize writes the domain out; on failure the value stays pending in memory only.
    if (CFPreferencesSynchronize(domain(), kCFPreferencesCurrentUser, kCFPreferencesCurrentHost))
        return true;
    zvErrorLog().LogPrintf("%s - CFPreferencesSynchronize failed",
                           "static bool ZVCache::SetObject(CFStringRef, CFPropertyListRef, bool)");
    return false;
}

CFStringRef ZVCache::CreateKeyBase(CFStringRef accountingServer, CFStringRef language)
{
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.%@"), accountingServer, language);
}

CFStringRef ZVCache::CreateUserConfigurationKey(CFStringRef keyBase, CFStringRef account, CFStringRef printer,
                                                CFStringRef application)
{
    // Example: "configuration.server1.en.acct1.P1.app".
    return keyOf(kKey_Configuration, {keyBase, account, printer, application});
}

CFStringRef ZVCache::CreateDefaultConfigurationKey(CFStringRef keyBase)
{
    // keyOf takes CFString parts, so the C literal is wrapped first and released at scope end.
    zvCFRef<CFStringRef> const last(zvCFAssume,
                                    CFStringCreateWithCString(nullptr, kKey_Default, kCFStringEncodingUTF8));
    return keyOf(kKey_Configuration, {keyBase, last.get()});
}

CFStringRef ZVCache::CreatePopupKey(CFStringRef keyBase, CFStringRef popupId)
{
    return keyOf(kKey_Popup, {keyBase, popupId});
}

CFStringRef ZVCache::CreateUseCustomLogoKey(CFStringRef keyBase)
{
    return keyOf(kKey_UseCustomLogo, {keyBase});
}

CFStringRef ZVCache::CreateTimeoutKey(CFStringRef keyBase)
{
    return keyOf(kKey_Timeout, {keyBase});
}

CFStringRef ZVCache::CreateLastKey(CFStringRef fieldName)
{
    return keyOf(kCK_LastPrefix, {fieldName});
}

CFStringRef ZVCache::CreateRecentKey(CFStringRef fieldName)
{
    return keyOf(kCK_RecentPrefix, {fieldName});
}

CFStringRef ZVCache::CreateValidationKey(CFStringRef accountingServer, CFStringRef fieldName)
{
    // Takes the server itself, not a key base, so the key does not depend on the language:
    // "validation.server1.field".
    return keyOf(kCK_ValidationPrefix, {accountingServer, fieldName});
}

unsigned ZVCache::GetTimeout(CFStringRef keyBase)
{
    zvCFRef<CFStringRef> const key(zvCFAssume, CreateTimeoutKey(keyBase));
    zvCFRef<CFPropertyListRef> const value(zvCFAssume, CopyObject(key.get()));
    // The preferences file may hold any type under the key, so anything but a string reads as no
    // time-out.
    if (!value || CFGetTypeID(value.get()) != CFStringGetTypeID())
        return 0;
    std::string text;
    unsigned minutes = 0;
    if (!zvGetUTF8String(static_cast<CFStringRef>(value.get()), text))
        return 0;
    // from_chars rejects leading spaces and signs, reports overflow as an error, and the end check
    // rejects trailing text. "30" gives 30; " 30", "+30", "30 " and "99999999999" all give 0.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    return error == std::errc() && end == text.data() + text.size() ? minutes : 0;
}

bool ZVCache::SetTimeout(CFStringRef keyBase, unsigned minutes)
{
    zvCFRef<CFStringRef> const key(zvCFAssume, CreateTimeoutKey(keyBase));
    // "%u" writes exactly the form GetTimeout reads back; a stored 0 reads the same as a missing
    // value.
    zvCFRef<CFStringRef> const value(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%u"), minutes));
    return SetObject(key.get(), value.get());
}
