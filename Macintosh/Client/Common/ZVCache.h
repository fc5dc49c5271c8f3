#pragma once
// The login controller's preference cache: what it must still know while
// the accounting server is unreachable (prompt configurations, the login
// time-out), the last and recent values of prompt fields and the offline
// validation dates of billing codes, kept in the application's preferences
// domain for the current user on this host.
//
// Keys are dotted texts made by the Create*Key functions below (the caller
// releases them); a key base is the accounting server and the interface
// language ("%@.%@"). No lock of its own: the preferences layer is
// thread-safe, and one job's writes do not overlap.
#include "CoreFoundation.h"
#include "zvCFRef.h"

inline constexpr char kKey_Configuration[] = "configuration";
inline constexpr char kKey_Default[] = "default";
inline constexpr char kKey_Popup[] = "popup";
inline constexpr char kKey_UseCustomLogo[] = "usecustomlogo";
inline constexpr char kKey_Timeout[] = "timeout";
inline constexpr char kCK_LastPrefix[] = "last";
inline constexpr char kCK_RecentPrefix[] = "recent";
inline constexpr char kCK_ValidationPrefix[] = "validation";

class ZVCache
{
public:
    ZVCache() = delete;

    // The preferences domain, set before any thread uses the cache; null
    // (the start value) stands for kCFPreferencesCurrentApplication, which
    // a static initializer could not yet copy.
    static CFStringRef sApplicationID;

    // The stored value (the caller releases), or null.
    static CFPropertyListRef CopyObject(CFStringRef key);
    // The stored value when it has the expected type (the preferences file
    // is outside input); empty otherwise, and for a null key.
    template <typename Ref>
    static zvCFRef<Ref> CopyTyped(CFStringRef key, CFTypeID type)
    {
        zvCFRef value(zvCFAssume, key != nullptr ? CopyObject(key) : nullptr);
        if (!value || CFGetTypeID(value.get()) != type)
            return {};
        return zvCFRef(zvCFAssume, static_cast<Ref>(value.release()));
    }
    // Stores the value (null removes the key) and writes the domain out;
    // false, logged, when it could not be written (the value stays pending).
    static bool SetObject(CFStringRef key, CFPropertyListRef value);

    static CFStringRef CreateKeyBase(CFStringRef accountingServer, CFStringRef language);
    // configuration.{key base}.{account}.{printer}.{application}
    static CFStringRef CreateUserConfigurationKey(CFStringRef keyBase, CFStringRef account, CFStringRef printer,
                                                  CFStringRef application);
    // configuration.{key base}.default
    static CFStringRef CreateDefaultConfigurationKey(CFStringRef keyBase);
    static CFStringRef CreatePopupKey(CFStringRef keyBase, CFStringRef popupId);
    static CFStringRef CreateUseCustomLogoKey(CFStringRef keyBase);
    static CFStringRef CreateTimeoutKey(CFStringRef keyBase);
    // last.{field} and recent.{field}: the field's full name.
    static CFStringRef CreateLastKey(CFStringRef fieldName);
    static CFStringRef CreateRecentKey(CFStringRef fieldName);
    static CFStringRef CreateValidationKey(CFStringRef accountingServer, CFStringRef fieldName);

    // The login time-out in minutes, stored as decimal text; 0 when missing
    // or not a number.
    static unsigned GetTimeout(CFStringRef keyBase);
    static bool SetTimeout(CFStringRef keyBase, unsigned minutes);
};
