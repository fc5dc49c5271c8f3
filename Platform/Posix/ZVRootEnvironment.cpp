/*
 * Gives a root process an allow-listed environment by starting it again.
 * zvKeepOnlyRootsEnvironment reads root's password entry and copies environ. It asks
 * zvRootEnvironment for the wanted entries, keeping hooks only when zvStartedOutsideAUsersSession
 * is true. It compares sorted copies and execs /proc/self/exe only when they differ. The second
 * start finds its environment equal and returns true, so it is not executed a third time.
 */
#include "ZVRootEnvironment.h"

#include "ZVSmallFile.h"

#include <algorithm>
#include <array>
#include <map>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kSystemPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr char kUnsetLoginUid[] = "4294967295";

// What finds the display, and what turns a bridge off.
constexpr std::array<std::string_view, 6> kDisplayVariables = {"DISPLAY",     "WAYLAND_DISPLAY", "XAUTHORITY",
                                                               "GDK_BACKEND", "NO_AT_BRIDGE",    "TERM"};
constexpr std::array<std::string_view, 15> kLocaleVariables = {
    "LANG",     "LANGUAGE",          "LC_ALL",         "LC_ADDRESS",   "LC_COLLATE",
    "LC_CTYPE", "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_MESSAGES",  "LC_MONETARY",
    "LC_NAME",  "LC_NUMERIC",        "LC_PAPER",       "LC_TELEPHONE", "LC_TIME"};
constexpr std::array<std::string_view, 5> kProductHooks = {"ZV_ROOT", "ZV_APPKIT_BACKEND", "ZV_APPKIT_SCRIPT",
                                                           "ZV_APPKIT_IDLE_MS", "ZV_APPKIT_SNAPSHOT_DIR"};
constexpr std::string_view kTraceHook = "ZV_TRACE";
// Which scheduler lpadmin and lpoptions speak to: one of a user's own would
// be handed root's local credentials, so only an administrator's or a
// test's start outside a login session names it.
constexpr std::string_view kSchedulerHook = "CUPS_SERVER";

template <std::size_t N>
bool listed(std::array<std::string_view, N> const& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A locale named by a path would have the C library read locale files of
// the user's choosing.
bool keptValue(std::string_view name, std::string_view value)
{
    if (listed(kDisplayVariables, name))
        return true;
    // Display variables stay whatever they hold, while a locale value with a '/' is dropped:
    // LANG=de_DE.UTF-8 stays, LANG=./de goes.
    return listed(kLocaleVariables, name) && value.find('/') == std::string_view::npos;
}

bool keptHook(std::string_view name)
{
    return listed(kProductHooks, name) || name == kTraceHook || name == kSchedulerHook;
}

std::vector<std::string> accountVariables(ZVRootAccount const& root)
{
    // These are put into the map first, so an entry of the same name in the current environment
    // cannot replace them.
    return {"HOME=" + root.home,
            "LOGNAME=" + root.name,
            "PATH=" + std::string(kSystemPath),
            "SHELL=" + root.shell,
            "USER=" + root.name,
            "XDG_CACHE_HOME=" + root.home + "/.cache",
            "XDG_CONFIG_HOME=" + root.home + "/.config",
            "XDG_DATA_HOME=" + root.home + "/.local/share",
            "XDG_STATE_HOME=" + root.home + "/.local/state"};
}

bool rootAccount(ZVRootAccount& account)
{
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it suggests no size. If the buffer is too small, getpwuid_r fails with
    // ERANGE, and that counts here as having no entry.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A home that is not absolute is refused, so HOME and every XDG folder built from it are
    // absolute.
    if (::getpwuid_r(0, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return false;
    // An entry without a shell gets /bin/sh.
    account = {found->pw_name, found->pw_dir, found->pw_shell != nullptr ? found->pw_shell : "/bin/sh"};
    return true;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> current;
    // environ can be null once the environment has been cleared, and that is read as empty.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        current.emplace_back(*entry);
    return current;
}

} // namespace

std::vector<std::string> zvRootEnvironment(std::vector<std::string> const& current, ZVRootAccount const& root,
                                           bool hooksKept)
{
    // Root's own values come first; a name the environment gives twice
    // keeps its first value, as getenv finds it.
    std::map<std::string, std::string> byName;
    for (std::string const& entry : accountVariables(root))
        byName.try_emplace(entry.substr(0, entry.find('=')), entry);
    for (std::string const& entry : current) {
        std::size_t const equals = entry.find('=');
        // An entry without '=' names nothing and is dropped.
        if (equals == std::string::npos)
            continue;
        std::string name = entry.substr(0, equals);
        // The product's hooks and the scheduler name pass only when hooksKept is true.
        if (keptValue(name, std::string_view(entry).substr(equals + 1)) || (hooksKept && keptHook(name)))
            byName.try_emplace(std::move(name), entry);
    }
    std::vector<std::string> result;
    result.reserve(byName.size());
    for (auto& [name, entry] : byName)
        result.push_back(std::move(entry));
    // The map orders by name, and "A.B=" sorts before "A=" only as a whole entry. The entries are
    // sorted whole so the result compares equal to the sorted current environment.
    std::sort(result.begin(), result.end());
    return result;
}

bool zvStartedOutsideAUsersSession()
{
    std::string text;
    // A missing or unreadable file counts as outside any session.
    if (zvReadSmallFile("/proc/self/loginuid", 64, ZVFileLinks::kFollow, text) != ZVSmallFileRead::kRead)
        return true; // a kernel without audit login uids knows no sessions
    return text == "0" || text == kUnsetLoginUid;
}

bool zvKeepOnlyRootsEnvironment(char** argv)
{
    // Any other effective user keeps its environment and goes on.
    if (::geteuid() != 0)
        return true;
    ZVRootAccount root;
    if (!rootAccount(root))
        return false;
    std::vector<std::string> current = currentEnvironment();
    std::vector<std::string> const wanted = zvRootEnvironment(current, root, zvStartedOutsideAUsersSession());
    // Sorting makes the comparison ignore order. A name given twice in the current environment
    // never matches and so forces a new start.
    std::sort(current.begin(), current.end());
    if (current == wanted)
        return true;
    std::vector<char*> entries;
    entries.reserve(wanted.size() + 1);
    for (std::string const& entry : wanted)
        entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
    ::execve("/proc/self/exe", argv, entries.data());
    // execve returns only when it failed.
    return false;
}
