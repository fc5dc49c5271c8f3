#include "ZVInvokingUser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// What belongs to root's account or to the program that made the process
// root; the user's own values take their place.
constexpr std::array<std::string_view, 9> kRootsVariables = {"HOME",         "USER",       "LOGNAME",
                                                             "SHELL",        "MAIL",       "XDG_RUNTIME_DIR",
                                                             "SUDO_COMMAND", "PKEXEC_UID", "DBUS_SESSION_BUS_ADDRESS"};

bool rootsVariable(std::string_view name)
{
    return std::ranges::find(kRootsVariables, name) != kRootsVariables.end() || name.starts_with("SUDO_");
}

// The uid in a variable that sudo or pkexec set; 0 when it names none.
uid_t uidFrom(char const* name)
{
    char const* const text = std::getenv(name);
    uid_t uid = 0;
    if (text == nullptr)
        return 0;
    std::string_view const value(text);
    auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), uid);
    return error == std::errc() && end == value.data() + value.size() ? uid : 0;
}

bool lookUp(uid_t uid, ZVInvokingUser& user)
{
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    user = {found->pw_uid, found->pw_gid, found->pw_name, found->pw_dir != nullptr ? found->pw_dir : "/",
            found->pw_shell != nullptr ? found->pw_shell : "/bin/sh"};
    return true;
}

// The user's runtime folder, when the session made it and it is the user's.
std::string runtimeFolderOf(ZVInvokingUser const& user)
{
    std::string const folder = "/run/user/" + std::to_string(user.uid);
    struct stat info
    {
    };
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user.uid ? folder : "";
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> current;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        current.emplace_back(*entry);
    return current;
}

// Gives up root for good: the user's groups, then group, then user.
bool becomeUser(ZVInvokingUser const& user)
{
    return ::initgroups(user.name.c_str(), user.gid) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
           ::setresuid(user.uid, user.uid, user.uid) == 0 && ::setuid(0) != 0;
}

} // namespace

std::vector<std::string> zvInvokingUserEnvironment(std::vector<std::string> const& current, ZVInvokingUser const& user,
                                                   std::string const& runtimeFolder)
{
    std::vector<std::string> result = {"HOME=" + user.home, "USER=" + user.name, "LOGNAME=" + user.name,
                                       "SHELL=" + user.shell};
    if (!runtimeFolder.empty())
        result.push_back("XDG_RUNTIME_DIR=" + runtimeFolder);
    for (std::string const& entry : current) {
        std::size_t const equals = entry.find('=');
        if (equals != std::string::npos && !rootsVariable(std::string_view(entry).substr(0, equals)))
            result.push_back(entry);
    }
    return result;
}

ZVInvokingUserStep zvRunAsInvokingUser(char** argv)
{
    if (::geteuid() != 0)
        return ZVInvokingUserStep::kNotRoot;
    uid_t const uid = uidFrom("SUDO_UID") != 0 ? uidFrom("SUDO_UID") : uidFrom("PKEXEC_UID");
    if (uid == 0)
        return ZVInvokingUserStep::kNoUser;
    ZVInvokingUser user;
    std::error_code error;
    std::filesystem::path const program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!lookUp(uid, user) || error)
        return ZVInvokingUserStep::kFailed;
    std::vector<std::string> const environment =
        zvInvokingUserEnvironment(currentEnvironment(), user, runtimeFolderOf(user));
    if (!becomeUser(user))
        return ZVInvokingUserStep::kFailed;
    std::vector<char*> entries;
    entries.reserve(environment.size() + 1);
    for (std::string const& entry : environment)
        entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
    ::execve(program.c_str(), argv, entries.data());
    return ZVInvokingUserStep::kFailed;
}
