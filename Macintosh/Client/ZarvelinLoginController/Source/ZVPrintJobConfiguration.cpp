// The prompts' configuration of a job: the accounting server's, for the
// user or by default, kept in the cache for when the server does not
// answer.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "ZVCache.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <string>

using namespace ZVPrintJobParts;

// The key base is built from the accounting server's name and the job's language. Every cache key
// in this file derives from it: user, popup, default and logo keys, and the time-out. A job for
// another server or in another language therefore reads and writes other entries.
zvCFRef<CFStringRef> ZVPrintJob::CreateKeyBase() const
{
    return zvCFRef(zvCFAssume, ZVCache::CreateKeyBase(m_yal.GetServerName(), m_language.get()));
}

// Only an account of type "usr" with a name gets its own configuration from the server; any other
// job falls back to the default configuration. On success the popup's id is stored under the
// user's key and the popup under the id's key, so a later failure can find the popup again in two
// lookups. The caller owns the returned dictionary.
CFDictionaryRef ZVPrintJob::GetConfiguration(unsigned& timeout)
{
    if (!zvHasText(mAccount.get()) || !isText(mAccountType.get(), CFSTR("usr")))
        return GetDefaultConfiguration(timeout);
    unsigned errorCode = 0;
    CFStringRef errorText = nullptr, popupId = nullptr;
    CFDictionaryRef popup = nullptr;
    // The mode goes in as the job's current one and comes back as the server's. It is written back
    // to m_trackingMode whatever the result.
    long trackingMode = m_trackingMode;
    int const result = m_yal.GetConfiguration(m_language.get(), mAccount.get(), m_printer.get(), m_application.get(),
                                              errorCode, errorText, trackingMode, popup, popupId);
    // Ownership is taken before any return, so popup and popupId are released on every path. Only
    // the success path hands the popup to the caller through popupOwner.release().
    zvCFRef popupOwner(zvCFAssume, popup);
    zvCFRef const popupIdOwner(zvCFAssume, popupId);
    release(errorText);
    m_trackingMode = static_cast<int>(trackingMode);
    zvCFRef const keyBase = CreateKeyBase();
    zvCFRef const userKey(zvCFAssume, ZVCache::CreateUserConfigurationKey(keyBase.get(), mAccount.get(),
                                                                          m_printer.get(), m_application.get()));
    // A server error or a missing popup marks the server unavailable. The popup is then looked up
    // from the id last stored for this user, printer and application. With no cached id no popup
    // key is built.
    if (result != 0 || popup == nullptr) {
        mSetupState = kZVSetupStateServerUnavailable;
        zvCFRef const cachedId = ZVCache::CopyTyped<CFStringRef>(userKey.get(), CFStringGetTypeID());
        zvCFRef const popupKey(zvCFAssume, cachedId ? ZVCache::CreatePopupKey(keyBase.get(), cachedId.get()) : nullptr);
        return ZVCache::CopyTyped<CFDictionaryRef>(popupKey.get(), CFDictionaryGetTypeID()).release();
    }
    // Without an id nothing is cached, though the popup is still returned for this job.
    if (popupId != nullptr) {
        zvCFRef const popupKey(zvCFAssume, ZVCache::CreatePopupKey(keyBase.get(), popupId));
        ZVCache::SetObject(userKey.get(), popupId);
        ZVCache::SetObject(popupKey.get(), popup);
    }
    return popupOwner.release();
}

// The mark of the run only says that the defaults were fetched and stored:
// the cache is what holds them. One that no longer does (its file removed,
// or read under another name) has them fetched again, or a job would go
// without its prompts, charged to no one.
CFDictionaryRef ZVPrintJob::GetDefaultConfiguration(unsigned& timeout)
{
    zvCFRef const keyBase = CreateKeyBase();
    zvCFRef const defaultKey(zvCFAssume, ZVCache::CreateDefaultConfigurationKey(keyBase.get()));
    // The mark is shared by all jobs of the process and keyed by the key base's UTF-8 text. Once
    // any job has stored the defaults for this server and language, later jobs take them from the
    // cache without asking the server.
    if (shared().DefaultsLoaded(zvUTF8Text(keyBase.get()))) {
        if (CFDictionaryRef const cached = CachedDefaultConfiguration(keyBase.get(), defaultKey.get(), timeout))
            return cached;
        zvErrorLog().LogPrintf("The cache no longer holds the default configuration: it is fetched again.");
    }
    if (CFDictionaryRef const fetched = FetchDefaultConfiguration(keyBase.get(), defaultKey.get(), timeout))
        return fetched;
    // The fetch failed, so the cache is the last resort. It may still hold defaults from an
    // earlier run even though this run never set the mark.
    mSetupState = kZVSetupStateServerUnavailable;
    return CachedDefaultConfiguration(keyBase.get(), defaultKey.get(), timeout);
}

// The server's expiry becomes the login time-out, clamped at zero. For example, an expiry of 15
// gives 15 and an expiry of -1 gives 0. The error text and the tracking mode are released unused.
CFDictionaryRef ZVPrintJob::FetchDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, unsigned& timeout)
{
    unsigned errorCode = 0;
    CFStringRef errorText = nullptr, popupId = nullptr, trackingMode = nullptr;
    CFDictionaryRef popup = nullptr;
    long expiry = 0;
    m_yal.GetDefaultConfiguration(m_language.get(), errorCode, errorText, expiry, popup, popupId, trackingMode,
                                  m_bUseCustomLogo);
    zvCFRef popupOwner(zvCFAssume, popup);
    zvCFRef const popupIdOwner(zvCFAssume, popupId);
    release(errorText);
    release(trackingMode);
    if (popup == nullptr)
        return nullptr;
    timeout = expiry > 0 ? static_cast<unsigned>(expiry) : 0;
    // The run is marked only when storing succeeded, so after a failed store the next job fetches
    // again.
    if (StoreDefaultConfiguration(keyBase, defaultKey, popup, popupId, timeout))
        shared().MarkDefaultsLoaded(zvUTF8Text(keyBase));
    return popupOwner.release();
}

bool ZVPrintJob::StoreDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, CFDictionaryRef popup,
                                           CFStringRef popupId, unsigned timeout)
{
    // Without a popup id nothing can be found again in the cache. The run stays unmarked, and each
    // job fetches anew.
    if (popupId == nullptr)
        return false;
    zvCFRef const popupKey(zvCFAssume, ZVCache::CreatePopupKey(keyBase, popupId));
    zvCFRef const logoKey(zvCFAssume, ZVCache::CreateUseCustomLogoKey(keyBase));
    // The time-out is written last, and its result alone decides whether the run is marked.
    ZVCache::SetObject(defaultKey, popupId);
    ZVCache::SetObject(popupKey.get(), popup);
    ZVCache::SetObject(logoKey.get(), m_bUseCustomLogo ? kCFBooleanTrue : kCFBooleanFalse);
    return ZVCache::SetTimeout(keyBase, timeout);
}

// Reads default key → popup id → popup. The cached logo flag replaces m_bUseCustomLogo only when
// one is stored, but timeout is always overwritten with the cache's value.
CFDictionaryRef ZVPrintJob::CachedDefaultConfiguration(CFStringRef keyBase, CFStringRef defaultKey, unsigned& timeout)
{
    zvCFRef const popupId = ZVCache::CopyTyped<CFStringRef>(defaultKey, CFStringGetTypeID());
    zvCFRef const popupKey(zvCFAssume, popupId ? ZVCache::CreatePopupKey(keyBase, popupId.get()) : nullptr);
    zvCFRef const logoKey(zvCFAssume, ZVCache::CreateUseCustomLogoKey(keyBase));
    zvCFRef const logo = ZVCache::CopyTyped<CFBooleanRef>(logoKey.get(), CFBooleanGetTypeID());
    if (logo)
        m_bUseCustomLogo = CFBooleanGetValue(logo.get());
    timeout = ZVCache::GetTimeout(keyBase);
    return ZVCache::CopyTyped<CFDictionaryRef>(popupKey.get(), CFDictionaryGetTypeID()).release();
}
