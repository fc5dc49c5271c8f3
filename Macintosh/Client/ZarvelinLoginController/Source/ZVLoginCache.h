#pragma once
// The login cache of a print job: the IDs of the last verified login on an
// accounting server and the account they gave, kept as one generic password
// of the user's default keychain (service "ZarvelinLoginController:" and
// the server's name, account the process user's login name), so that a
// later job logs in without a prompt and is still charged to the right
// account while the server cannot be reached. It works only while the
// shared preference "UseCachedLogin" is on.
//
// The IDs (the password among them) live in the keychain and in this
// object only: never in the preferences, never in a trace. One object
// belongs to one print job, which calls it on one thread at a time.
#include "CoreFoundation.h"
#include "SecKeychainItem.h"
#include "zvCFRef.h"

#include <string>

// The job's set-up state while its accounting server is unavailable.
inline constexpr int kZVSetupStateServerUnavailable = 3;

// A job's cached login: primary ID, secondary ID (the password), account
// name and account type.
struct ZVCachedLoginInfo
{
    zvCFRef<CFStringRef> p1;
    zvCFRef<CFStringRef> p2;
    zvCFRef<CFStringRef> acn;
    zvCFRef<CFStringRef> act;
};

// What the cache needs of its print job.
class ZVLoginCacheJobIf
{
public:
    virtual ~ZVLoginCacheJobIf() = default;

    // The accounting server's name (borrowed; null when unknown).
    virtual CFStringRef AccountingServerName() const = 0;
    virtual int SetupState() const = 0;
    virtual void SetSetupState(int state) = 0;
    // Charges the job to this account without a login.
    virtual void SetAccount(CFStringRef account, CFStringRef type) = 0;
    // The job's login: the account the server gave for the IDs.
    virtual void SetLogin(CFStringRef account, CFStringRef type) = 0;
    // Asks the accounting server for the IDs' accounts: the transport's
    // result (0 when the server answered), the server's error code and the
    // "accounts" items (each with "name" and "valtype"; the caller
    // releases them, null when there are none).
    virtual int Login(CFStringRef primary, CFStringRef secondary, CFArrayRef& accounts, unsigned& errorCode) = 0;
};

class ZVLoginCache
{
public:
    // The accounting server's error for its account database being down.
    static constexpr unsigned kErrorDatabaseDown = 525;
    // zvCacheLogin without the user's name.
    static constexpr int kErrorNoAttributes = 90001;

    explicit ZVLoginCache(ZVLoginCacheJobIf& job);
    ~ZVLoginCache();
    ZVLoginCache(ZVLoginCache const&) = delete;
    ZVLoginCache& operator=(ZVLoginCache const&) = delete;

    // Logs the job in from the cache; false (the prompt is due) when the
    // cache is off, holds nothing for this server and user, or its IDs no
    // longer give an account.
    bool zvCachedLoginOk();
    // Reads the item into the job's cached login; true when it holds one.
    bool zvGetLoginFromKeychain();
    // Verifies the cached IDs with the server; while the server is
    // unavailable (or its database down) the cached account is charged.
    bool zvProcessCachedLogin();
    // The item's service and account names; false without the user's name.
    bool zvGetKeychainAttrs(std::string& service, std::string& account);
    // Stores a verified login (nothing while the cache is off: 0); the
    // keychain's status, or kErrorNoAttributes. The values become the
    // job's cached login whatever the keychain says.
    int zvCacheLogin(CFStringRef p1, CFStringRef p2, CFStringRef account, CFStringRef type);

    ZVCachedLoginInfo const& CachedLogin() const { return m_cached; }

private:
    bool loadItemData(void const* data, UInt32 length);
    bool chargeCachedAccount();
    OSStatus storeItem(std::string const& service, std::string const& account, CFDataRef data);

    ZVLoginCacheJobIf& m_job;
    ZVCachedLoginInfo m_cached;
    zvCFRef<SecKeychainItemRef> m_item;
};
