// A job's account and sign-in: the login every job of the run shares, and
// the account, document and release key the answer carries.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "ZVCF_Util.h"
#include "ZVLastJobAccount.h"

#include <cstdint>
#include <optional>

using namespace ZVPrintJobParts;

namespace {

// The login timeout is given in minutes but the clock counts seconds.
constexpr std::int64_t kSecondsPerMinute = 60;

// Builds {"item0": {name: code, type: "ct1"}, "item1": {name: "true" or "false", type: "ct2"}},
// reusing the same two keys for both items; the caller owns the result.
CFDictionaryRef createCombinedJobInfo(CFStringRef code, bool billable)
{
    void const* codeKeys[] = {CFSTR("name"), CFSTR("type")};
    void const* codeValues[] = {code, CFSTR("ct1")};
    void const* billableValues[] = {billable ? CFSTR("true") : CFSTR("false"), CFSTR("ct2")};
    zvCFRef const item0(zvCFAssume, CFDictionaryCreate(nullptr, codeKeys, codeValues, 2, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
    zvCFRef const item1(zvCFAssume,
                        CFDictionaryCreate(nullptr, codeKeys, billableValues, 2, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks));
    void const* itemKeys[] = {CFSTR("item0"), CFSTR("item1")};
    void const* items[] = {item0.get(), item1.get()};
    return CFDictionaryCreate(nullptr, itemKeys, items, 2, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

} // namespace

namespace ZVPrintJobParts {

SharedJobState& shared()
{
    // A function-local static, so every job in the process shares one login state, built on the
    // first call.
    static SharedJobState state;
    return state;
}

} // namespace ZVPrintJobParts

void ZVPrintJob::SetAccount(CFStringRef account, CFStringRef type)
{
    bool changed = ZVCF_Util::setAccessor(mAccount, account);
    // setAccessor is called first so the short-circuit of || never skips setting the type when the
    // account already changed.
    changed = ZVCF_Util::setAccessor(mAccountType, type) || changed;
    zvSetLastJobAccountName(account);
    // Any non-null type other than "usr" turns billing codes off, and "ct1" also stores the
    // account as combined info marked not billable; a null or "usr" type rebuilds the dialogs only
    // when account or type changed.
    if (type != nullptr && !isText(type, CFSTR("usr"))) {
        m_trackingMode = kTrackingModeNoBillingCode;
        if (isText(type, CFSTR("ct1")))
            zvSetCombinedJobInfo(account, 0);
    } else if (changed) {
        SetupDialogs();
    }
}

void ZVPrintJob::SetLogin(CFStringRef account, CFStringRef type)
{
    // The shared login is recorded with the server and monotonic time before the account is
    // applied to this job.
    shared().RememberLogin(m_yal.GetServerName(), account, type, m_context.clock.monotonicSeconds());
    SetAccount(account, type);
}

bool ZVPrintJob::IsLoginRequired(unsigned minutes)
{
    std::int64_t const timeout = shared().ExchangeTimeout(minutes);
    std::optional<LastLogin> const last = shared().CopyLastLogin();
    // No earlier login, no server on it, or no current server all force a new login.
    if (!last || !last->server || m_yal.GetServerName() == nullptr)
        return true;
    // With the last login at 1000 s and a 5-minute timeout the limit is 1300 s: at 1301 s a login
    // is required, at 1300 s it is not.
    if (last->at + timeout * kSecondsPerMinute < m_context.clock.monotonicSeconds())
        return true;
    // Otherwise a login is needed only when the server names differ, compared with no options
    // (case-sensitive).
    return CFStringCompare(last->server.get(), m_yal.GetServerName(), 0) != kCFCompareEqualTo;
}

void ZVPrintJob::Logout()
{
    shared().ForgetLogin();
}

bool ZVPrintJob::zvIsLoggedIn()
{
    std::optional<LastLogin> const last = shared().CopyLastLogin();
    // Logged in only when server, account and type were all recorded.
    return last && last->server && last->account && last->type;
}

bool ZVPrintJob::zvSetCombinedJobInfo(CFStringRef code, int billable)
{
    if (code == nullptr)
        return false;
    // Any non-zero billable becomes "true".
    zvCFRef const info(zvCFAssume, createCombinedJobInfo(code, billable != 0));
    ZVCF_Util::setAccessor(m_combinedJobInfo, info.get());
    return true;
}

int ZVPrintJob::zvCacheLogin(CFStringRef primary, CFStringRef secondary, CFStringRef account, CFStringRef type)
{
    return m_loginCache.zvCacheLogin(primary, secondary, account, type);
}

int ZVPrintJob::Login(CFStringRef primary, CFStringRef secondary, CFArrayRef& accounts, unsigned& errorCode)
{
    CFStringRef errorText = nullptr;
    int const result = m_yal.Login(primary, secondary, errorCode, errorText, accounts);
    // The error text is released unread; only errorCode reaches the caller.
    release(errorText);
    return result;
}

zvCFRef<CFStringRef> ZVPrintJob::CopyAccount() const
{
    return retainedOrEmpty(mAccount.get());
}

zvCFRef<CFStringRef> ZVPrintJob::CopyDocument() const
{
    return retainedOrEmpty(m_document.get());
}

void ZVPrintJob::SetDocument(CFStringRef document)
{
    ZVCF_Util::setAccessor(m_document, document);
}

void ZVPrintJob::SetReleaseKey(CFStringRef releaseKey)
{
    ZVCF_Util::setAccessor(m_releaseKey, releaseKey);
}
