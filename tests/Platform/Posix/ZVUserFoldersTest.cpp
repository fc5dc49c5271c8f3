#include "ZVUserFolders.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

std::string passwordHome()
{
    passwd const* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// A base variable counts only as an absolute path; otherwise the folder
// lies under $HOME, and under the account's own home when $HOME is not an
// absolute path either.
TEST(UserFolders, BaseFoldersFollowAbsoluteSettingsElseTheHomeFolder)
{
    struct Case
    {
        char const* home;
        char const* cache;
        char const* state;
        std::string cacheFolder, stateFolder;
    } const cases[] = {
        {"/home/u", "/var/cache-u", "/var/state-u", "/var/cache-u", "/var/state-u"},
        {"/home/u", nullptr, nullptr, "/home/u/.cache", "/home/u/.local/state"},
        {"/home/u", "relative", "", "/home/u/.cache", "/home/u/.local/state"},
        {"relative-home", nullptr, nullptr, passwordHome() + "/.cache", passwordHome() + "/.local/state"},
        {nullptr, nullptr, nullptr, passwordHome() + "/.cache", passwordHome() + "/.local/state"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "-") + " " + (c.cache ? c.cache : "-"));
        zvtest::ScopedEnv const home("HOME", c.home);
        zvtest::ScopedEnv const cache("XDG_CACHE_HOME", c.cache);
        zvtest::ScopedEnv const state("XDG_STATE_HOME", c.state);
        zvtest::ScopedEnv const config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(zvUserBaseFolder(ZVUserBase::kCache), c.cacheFolder);
        EXPECT_EQ(zvUserBaseFolder(ZVUserBase::kState), c.stateFolder);
        std::string const homeFolder = c.home != nullptr && c.home[0] == '/' ? c.home : passwordHome();
        EXPECT_EQ(zvUserBaseFolder(ZVUserBase::kConfig), homeFolder + "/.config");
    }
}

TEST(UserFolders, TheAccountsHomeIgnoresTheEnvironment)
{
    zvtest::ScopedEnv const home("HOME", "/tmp/someone-else");
    EXPECT_EQ(zvAccountHomeFolder(), passwordHome());
    EXPECT_EQ(zvHomeFolder(), "/tmp/someone-else");
}

} // namespace
