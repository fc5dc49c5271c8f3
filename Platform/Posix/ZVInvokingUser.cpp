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
constexpr std::array<std::string_view, 10> kRootsVariables = {"HOME",         "USER",       "LOGNAME",
                                                              "SHELL",        "MAIL",       "XDG_RUNTIME_DIR",
                                                              "SUDO_COMMAND", "PKEXEC_UID", "DBUS_SESSION_BUS_ADDRESS",
                                                              "XAUTHORITY"};
// Families of the same: sudo's, and root's settings that make a program
// load or read what root chose, the dynamic loader's (LD_PRELOAD,
// LD_LIBRARY_PATH, LD_AUDIT...) and the toolkit's (GTK_THEME, GTK_MODULES,
// GIO_EXTRA_MODULES...). The user's toolkit reads the user's own from the
// display and the user's home.
constexpr std::array<std::string_view, 4> kRootsFamilies = {"SUDO_", "LD_", "GTK_", "GIO_"};

bool rootsVariable(std::string_view name)
{
    return std::ranges::find(kRootsVariables, name) != kRootsVariables.end() ||
           std::ranges::any_of(kRootsFamilies, [name](std::string_view family) { return name.starts_with(family); });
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

// The display's cookie that sudo keeps from the user's session (and su
// from the user's shell) is a file of the user's own; one of root's is
// root's to read.
std::string displayCookieOf(ZVInvokingUser const& user)
{
    char const* const named = std::getenv("XAUTHORITY");
    struct stat info
    {
    };
    return named != nullptr && ::stat(named, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == user.uid ? named
                                                                                                             : "";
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

// Root's open files (a password database, a key) are not the user's: no
// descriptor but the standard three reaches the new start. Marked, not
// closed, so that a start that fails keeps them.
bool closeRootsDescriptorsAtStart()
{
    return ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

} // namespace

std::vector<std::string> zvInvokingUserEnvironment(std::vector<std::string> const& current, ZVInvokingUser const& user,
                                                   ZVInvokingUserSession const& session)
{
    std::vector<std::string> result = {"HOME=" + user.home, "USER=" + user.name, "LOGNAME=" + user.name,
                                       "SHELL=" + user.shell};
    if (!session.runtimeFolder.empty())
        result.push_back("XDG_RUNTIME_DIR=" + session.runtimeFolder);
    if (!session.displayCookie.empty())
        result.push_back("XAUTHORITY=" + session.displayCookie);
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
        zvInvokingUserEnvironment(currentEnvironment(), user, {runtimeFolderOf(user), displayCookieOf(user)});
    if (!becomeUser(user))
        return ZVInvokingUserStep::kFailed;
    std::vector<char*> entries;
    entries.reserve(environment.size() + 1);
    for (std::string const& entry : environment)
        entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
    if (closeRootsDescriptorsAtStart())
        ::execve(program.c_str(), argv, entries.data());
    return ZVInvokingUserStep::kFailed;
}
