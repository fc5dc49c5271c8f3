/*
 * Finds the user's home and base folders. A base folder comes from its XDG variable when that
 * holds an absolute path, else from the home folder plus a fixed suffix. The home folder is $HOME
 * when absolute, else the password entry's.
 */
#include "ZVUserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

struct BaseSetting
{
    char const* variable;
    char const* underHome;
};

BaseSetting settingOf(ZVUserBase base)
{
    switch (base) {
    case ZVUserBase::kConfig:
        return {"XDG_CONFIG_HOME", "/.config"};
    case ZVUserBase::kCache:
        return {"XDG_CACHE_HOME", "/.cache"};
    case ZVUserBase::kState:
        // kState, and any other value, falls through to the state folder's setting.
        break;
    }
    return {"XDG_STATE_HOME", "/.local/state"};
}

// Only an absolute path: a relative one would depend on the current folder.
char const* absoluteSetting(char const* variable)
{
    char const* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

} // namespace

std::string zvAccountHomeFolder()
{
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // When sysconf suggests no size, 16384 bytes are used.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    // Unlike $HOME, the entry's folder is returned without an absoluteness check.
    return found->pw_dir;
}

std::string zvHomeFolder()
{
    char const* home = absoluteSetting("HOME");
    return home != nullptr ? std::string(home) : zvAccountHomeFolder();
}

std::string zvUserBaseFolder(ZVUserBase base)
{
    BaseSetting const setting = settingOf(base);
    if (char const* value = absoluteSetting(setting.variable))
        return value;
    std::string const home = zvHomeFolder();
    // With HOME=/home/a and XDG_CONFIG_HOME unset or relative, kConfig gives /home/a/.config. An
    // empty home gives an empty result rather than a bare "/.config".
    return home.empty() ? std::string() : home + setting.underHome;
}
