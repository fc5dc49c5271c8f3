// The login controller's preference cache is a preferences file of the
// user's, which any program of the user can write: whatever it holds, the
// cached configurations, field values and time-out read as values or as
// nothing, and a time-out that is no number reads as none.
#include "CFPreferences.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVCache.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Home
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv home{"HOME", dir.path().c_str()};
    std::string file = dir.file("Library/Preferences/com.zv.logincache.plist");
};

std::unique_ptr<Home> home;

void copyAndRelease(CFStringRef key)
{
    if (CFPropertyListRef const value = ZVCache::CopyObject(key))
        CFRelease(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    home = std::make_unique<Home>();
    ZVCache::sApplicationID = CFSTR("com.zv.logincache");
    // Makes the folders the file goes into.
    ZVCache::SetTimeout(CFSTR("seed"), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvtest::writeFile(home->file, std::string(reinterpret_cast<char const*>(data), size));
    CFPreferencesSynchronize(ZVCache::sApplicationID, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    zvCFRef<CFStringRef> const base(zvCFAssume, ZVCache::CreateKeyBase(CFSTR("acct"), CFSTR("EN")));
    ZVCache::GetTimeout(base.get());
    zvCFRef<CFStringRef> const configuration(zvCFAssume, ZVCache::CreateDefaultConfigurationKey(base.get()));
    copyAndRelease(configuration.get());
    zvCFRef<CFStringRef> const popup(zvCFAssume, ZVCache::CreatePopupKey(base.get(), CFSTR("1")));
    copyAndRelease(popup.get());
    zvCFRef<CFStringRef> const last(zvCFAssume, ZVCache::CreateLastKey(CFSTR("pd.p1")));
    copyAndRelease(last.get());
    zvCFRef<CFStringRef> const validation(zvCFAssume, ZVCache::CreateValidationKey(CFSTR("acct"), CFSTR("pd.p1")));
    copyAndRelease(validation.get());
    return 0;
}
