// The login cache item sits in the user's keychain, whose file any program
// of the user can change: whatever its secret holds, the cache reads an
// account or nothing, and what it charges the job becomes the last job's
// account for the message reader.
#include "ScopedEnv.h"
#include "SecKeychainItem.h"
#include "TempDir.h"
#include "ZVLastJobAccount.h"
#include "ZVLoginCache.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvMachineIdentity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A job whose accounting server is down: the cached account is charged
// without a login.
class OfflineJob final : public ZVLoginCacheJobIf
{
public:
    CFStringRef AccountingServerName() const override { return CFSTR("acct.example.com"); }
    int SetupState() const override { return kZVSetupStateServerUnavailable; }
    void SetSetupState(int) override {}
    void SetAccount(CFStringRef account, CFStringRef) override { zvSetLastJobAccountName(account); }
    void SetLogin(CFStringRef account, CFStringRef) override { zvSetLastJobAccountName(account); }
    int Login(CFStringRef, CFStringRef, CFArrayRef& accounts, unsigned& errorCode) override
    {
        accounts = nullptr;
        errorCode = 0;
        return -1;
    }
};

struct Home
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv home{"HOME", dir.path().c_str()};
    zvtest::ScopedEnv root{"ZV_ROOT", dir.path().c_str()};
    zvCFRef<SecKeychainItemRef> item;
};

std::unique_ptr<Home> home;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    home = std::make_unique<Home>();
    ZVZarvelinOfficePrefs::zvSetUseCachedLogin(true);
    std::string user;
    zvGetProcessUserName(user);
    std::string const service = "ZarvelinLoginController:acct.example.com";
    SecKeychainItemRef item = nullptr;
    if (SecKeychainAddGenericPassword(nullptr, static_cast<UInt32>(service.size()), service.data(),
                                      static_cast<UInt32>(user.size()), user.data(), 1, "x", &item) != errSecSuccess)
        std::abort();
    home->item = zvCFRef<SecKeychainItemRef>(zvCFAssume, item);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (SecKeychainItemModifyAttributesAndData(home->item.get(), nullptr, static_cast<UInt32>(size), data) !=
        errSecSuccess)
        std::abort();
    zvSetLastJobAccountName(nullptr);
    OfflineJob job;
    bool const charged = ZVLoginCache(job).zvCachedLoginOk();
    // An account is charged exactly when the item gave one.
    if (charged != static_cast<bool>(zvCopyLastJobAccountName()))
        std::abort();
    return 0;
}
