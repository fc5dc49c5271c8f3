/*
 * Tests ZVCache, which builds dotted preference keys and stores property-list values under them.
 * Each test points HOME at a fresh temporary directory, so the preferences file under
 * .config/zarvelin, named after the running program, starts empty. The tests then read that file
 * directly to check what was written, its permissions, and what happens when a value is removed or
 * the write fails.
 */
#include "ZVCache.h"
#include "MacUtilTestSupport.h"
#include "TempDir.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using zvtest::newString;

std::string textOf(CFStringRef text)
{
    std::string bytes;
    // zvGetUTF8String reports failure through its result, so a conversion problem fails the test
    // instead of yielding empty text.
    EXPECT_TRUE(zvGetUTF8String(text, bytes));
    return bytes;
}

zvCFRef<CFStringRef> cf(char const* text)
{
    return zvCFRef<CFStringRef>(zvCFAssume, newString(text));
}

// Each test keeps its preferences in a home of its own, in the domain of
// the running program as the login controller keeps its own.
class ZVCacheTest : public zvtest::MacTraceTest
{
protected:
    std::string preferencesFile() const
    {
        char path[4096] = {};
        // readlink writes no terminating NUL, so the length it returns decides how much of the
        // buffer is used; a failure leaves the name empty.
        ssize_t const length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        std::string const program(path, static_cast<std::size_t>(length > 0 ? length : 0));
        return home.file(".config/zarvelin/") + program.substr(program.find_last_of('/') + 1) + ".plist";
    }

    zvtest::TempDir home;
    // Declared after home, so the directory exists before HOME is pointed at it.
    zvtest::ScopedEnv homeEnv{"HOME", home.path().c_str()};
};

TEST_F(ZVCacheTest, KeysHaveTheirExactDottedForms)
{
    zvCFRef<CFStringRef> const base(zvCFAssume, ZVCache::CreateKeyBase(cf("acct.example.com").get(), cf("EN").get()));
    struct Case
    {
        char const* name;
        std::function<CFStringRef()> make;
        std::string key;
    } const cases[] = {
        {"key base", [&] { return CFStringCreateCopy(nullptr, base.get()); }, "acct.example.com.EN"},
        {"user configuration",
         [&] {
             // Each part is joined with a dot as given, spaces included, after the "configuration"
             // prefix and the key base.
             return ZVCache::CreateUserConfigurationKey(base.get(), cf("Sales").get(), cf("Floor 2").get(),
                                                        cf("TextEdit").get());
         },
         "configuration.acct.example.com.EN.Sales.Floor 2.TextEdit"},
        {"default configuration", [&] { return ZVCache::CreateDefaultConfigurationKey(base.get()); },
         "configuration.acct.example.com.EN.default"},
        {"popup", [&] { return ZVCache::CreatePopupKey(base.get(), cf("17").get()); }, "popup.acct.example.com.EN.17"},
        {"custom logo", [&] { return ZVCache::CreateUseCustomLogoKey(base.get()); },
         "usecustomlogo.acct.example.com.EN"},
        {"time-out", [&] { return ZVCache::CreateTimeoutKey(base.get()); }, "timeout.acct.example.com.EN"},
        {"last value", [&] { return ZVCache::CreateLastKey(cf("feature_bc.code").get()); }, "last.feature_bc.code"},
        {"recent values", [&] { return ZVCache::CreateRecentKey(cf("feature_bc.code").get()); },
         "recent.feature_bc.code"},
        {"validation",
         [&] { return ZVCache::CreateValidationKey(cf("acct.example.com").get(), cf("feature_bc.code").get()); },
         "validation.acct.example.com.feature_bc.code"},
    };
    for (Case const& c : cases) {
        zvCFRef<CFStringRef> const key(zvCFAssume, c.make());
        EXPECT_EQ(textOf(key.get()), c.key) << c.name;
    }
}

TEST_F(ZVCacheTest, ValuesReachTheApplicationsPrivateFileAndReadBack)
{
    zvCFRef<CFStringRef> const key = cf("last.feature_logon.primaryID");
    ASSERT_TRUE(ZVCache::SetObject(key.get(), cf("jdoe").get()));
    EXPECT_NE(zvtest::readAll(preferencesFile()).find("<string>jdoe</string>"), std::string::npos);
    // The preferences file must be readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(preferencesFile()).permissions(), std::filesystem::perms(0600));
    zvCFRef<CFPropertyListRef> const stored(zvCFAssume, ZVCache::CopyObject(key.get()));
    EXPECT_TRUE(CFEqual(stored.get(), cf("jdoe").get()));

    // Storing null removes the key, so nothing is read back and the value is gone from the file.
    ASSERT_TRUE(ZVCache::SetObject(key.get(), nullptr));
    EXPECT_EQ(ZVCache::CopyObject(key.get()), nullptr);
    EXPECT_EQ(zvtest::readAll(preferencesFile()).find("jdoe"), std::string::npos);
}

TEST_F(ZVCacheTest, TheTimeoutIsDecimalTextAndZeroWhenMissingOrUnreadable)
{
    zvCFRef<CFStringRef> const base = cf("acct.EN");
    EXPECT_EQ(ZVCache::GetTimeout(base.get()), 0u);
    // The time-out is stored as decimal text under "timeout." plus the key base, not as a number.
    ASSERT_TRUE(ZVCache::SetTimeout(base.get(), 15));
    std::string const file = zvtest::readAll(preferencesFile());
    EXPECT_NE(file.find("<key>timeout.acct.EN</key>"), std::string::npos);
    EXPECT_NE(file.find("<string>15</string>"), std::string::npos);
    EXPECT_EQ(ZVCache::GetTimeout(base.get()), 15u);
    // Text that is not all digits, or a value that is not text at all, reads back as 0, the same
    // as a missing value.
    for (CFPropertyListRef unreadable : {CFPropertyListRef(CFSTR("15 minutes")), CFPropertyListRef(kCFBooleanTrue)}) {
        ASSERT_TRUE(ZVCache::SetObject(CFSTR("timeout.acct.EN"), unreadable));
        EXPECT_EQ(ZVCache::GetTimeout(base.get()), 0u);
    }
}

TEST_F(ZVCacheTest, AFailedWriteIsLoggedAndReportedAsFalse)
{
    std::filesystem::create_directories(home.file(".config"));
    // A plain file stands where the preferences folder must go, so synchronizing cannot create the
    // file.
    zvtest::writeFile(home.file(".config/zarvelin"), "not a folder");
    EXPECT_FALSE(ZVCache::SetObject(CFSTR("recent.feature_bc.code"), CFSTR("BC-1")));
    EXPECT_TRUE(traced("static bool ZVCache::SetObject(CFStringRef, CFPropertyListRef, bool) - "
                       "CFPreferencesSynchronize failed"));
}

} // namespace
