#pragma once
// What the files of ZVPrintJob share: the state every job of one run reads
// (the last verified login, the login time-out last received and the key
// bases whose default configuration this run fetched), the tracking modes
// that take no billing code, and the small helpers of their references.
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ZVPrintJobParts {

inline constexpr int kTrackingModeNoBillingCode = 2;
inline constexpr int kTrackingModeNoBillingCodeEither = 4;

inline bool isText(CFStringRef text, CFStringRef expected)
{
    return text != nullptr && CFStringCompare(text, expected, 0) == kCFCompareEqualTo;
}

template <typename Ref>
zvCFRef<Ref> retainedOrEmpty(Ref reference)
{
    return reference != nullptr ? zvCFRef(zvCFRetain, reference) : zvCFRef<Ref>();
}

template <typename Ref>
void release(Ref& reference)
{
    zvCFRef<Ref> const owner(zvCFAssume, reference);
    reference = nullptr;
}

// Read by the job manager's thread, the main thread (a prompt's acceptance, the Logout
// item) at once, so every access holds the one mutex and hands out copies.
struct LastLogin
{
    zvCFRef<CFStringRef> server;
    zvCFRef<CFStringRef> account;
    zvCFRef<CFStringRef> type;
    std::int64_t at = 0;
};

class SharedJobState
{
public:
    void RememberLogin(CFStringRef server, CFStringRef account, CFStringRef type, std::int64_t at)
    {
        std::lock_guard const lock(m_mutex);
        m_last = LastLogin{retainedOrEmpty(server), retainedOrEmpty(account), retainedOrEmpty(type), at};
        m_hasLogin = true;
    }
    void ForgetLogin()
    {
        LastLogin forgotten;
        std::lock_guard const lock(m_mutex);
        std::swap(forgotten, m_last);
        m_hasLogin = false;
    }
    std::optional<LastLogin> CopyLastLogin()
    {
        std::lock_guard const lock(m_mutex);
        if (!m_hasLogin)
            return std::nullopt;
        return LastLogin{retainedOrEmpty(m_last.server.get()), retainedOrEmpty(m_last.account.get()),
                         retainedOrEmpty(m_last.type.get()), m_last.at};
    }
    // A non-zero time-out replaces the remembered one; the one in force.
    unsigned ExchangeTimeout(unsigned minutes)
    {
        std::lock_guard const lock(m_mutex);
        if (minutes != 0)
            m_timeoutMinutes = minutes;
        return m_timeoutMinutes;
    }
    bool DefaultsLoaded(std::string const& keyBase)
    {
        std::lock_guard const lock(m_mutex);
        return m_loadedDefaults.count(keyBase) != 0;
    }
    void MarkDefaultsLoaded(std::string const& keyBase)
    {
        std::lock_guard const lock(m_mutex);
        m_loadedDefaults.insert(keyBase);
    }

private:
    std::mutex m_mutex;
    LastLogin m_last;
    bool m_hasLogin = false;
    unsigned m_timeoutMinutes = 0;
    std::set<std::string> m_loadedDefaults;
};

// The one state of the run.
SharedJobState& shared();

} // namespace ZVPrintJobParts
