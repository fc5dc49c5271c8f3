// Both marks of the instance die with the process, so none goes stale, and
// neither is a port another user could take: the lock is a flock in a
// folder of the user's own, and the name on the session bus, per session,
// is GApplication's, owned atomically. Each logged-in user has an instance
// of their own.
#include "ZVGtkInstance_gtk.h"

#include "NSApplication.h"

#include <glib-unix.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

#if GLIB_CHECK_VERSION(2, 74, 0)
constexpr GApplicationFlags kZVInstanceFlags = G_APPLICATION_DEFAULT_FLAGS;
#else
constexpr GApplicationFlags kZVInstanceFlags = G_APPLICATION_FLAGS_NONE;
#endif

void zvActivated(GApplication*, gpointer)
{
    if (NSApp != nullptr)
        NSApp->zvReopen();
}

// The user's own folder for the lock: the runtime folder, else the cache
// folder, made (as the user's alone) where a new account has none yet;
// empty when neither is the user's alone (another account could plant the
// lock or the socket there).
std::string zvInstanceFolder()
{
    std::string folder;
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        folder = runtime;
    } else if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        folder = cache;
        ::mkdir(folder.c_str(), 0700);
    } else if (char const* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        folder = std::string(home) + "/.cache";
        ::mkdir(folder.c_str(), 0700);
    }
    struct stat status
    {
    };
    if (folder.empty() || ::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {};
    }
    return folder;
}

bool zvSocketAddress(std::string const& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A later start connected: the instance reopens; the connection carries nothing.
gboolean zvOnLaterStart(gint listener, GIOCondition, gpointer)
{
    ZVScopedFd const connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection && NSApp != nullptr) {
        NSApp->zvReopen();
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

ZVGtkInstance::ZVGtkInstance(std::string const& applicationId)
    : m_application(g_application_new(applicationId.c_str(), kZVInstanceFlags))
{
    g_signal_connect(m_application, "activate", G_CALLBACK(zvActivated), nullptr);
    // The lock decides first: a start that reaches another bus, or none (one
    // through sudo loses the bus's address and finds no bus in the runtime
    // folder when the session keeps it elsewhere), still finds the instance.
    if (!claimLock(applicationId)) {
        m_primary = false;
        return;
    }
    GError* error = nullptr;
    if (!g_application_register(m_application, nullptr, &error)) {
        NSLog(m_lock ? "gtk: cannot register the application on the session bus (%s); the lock in the user's folder "
                       "keeps it to one instance"
                     : "gtk: cannot register the application on the session bus (%s), and there is no lock in a "
                       "folder of the user's own: a later start cannot find this instance and opens another",
              error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    // A start with another runtime folder than the instance's meets it on
    // the bus only.
    if (!g_application_get_is_remote(m_application))
        return;
    m_primary = false;
    letGoOfLock();
    // The call to the instance is only queued: it must leave before we end.
    g_application_activate(m_application);
    if (GDBusConnection* bus = g_application_get_dbus_connection(m_application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

ZVGtkInstance::~ZVGtkInstance()
{
    letGoOfLock();
    g_object_unref(m_application);
}

// The lock dies with the process, so none goes stale; the socket of an
// instance that ended is made again by the next one, which holds the lock.
bool ZVGtkInstance::claimLock(std::string const& applicationId)
{
    std::string const folder = zvInstanceFolder();
    sockaddr_un address{};
    if (folder.empty() || !zvSocketAddress(folder + "/" + applicationId + ".sock", address)) {
        NSLog("gtk: no folder of the user's own for the instance's lock; only the session bus keeps the "
              "application to one instance");
        return true;
    }
    m_lock.reset(
        ::open((folder + "/" + applicationId + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lock) {
        NSLog("gtk: cannot open the instance's lock (%s); only the session bus keeps the application to one "
              "instance",
              std::strerror(errno));
        return true;
    }
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        ZVScopedFd const caller(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!caller || ::connect(caller.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
            NSLog("gtk: cannot reach the running instance (%s)", std::strerror(errno));
        }
        return false;
    }
    ::unlink(address.sun_path);
    m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_listener || ::bind(m_listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.get(), 4) != 0) {
        NSLog("gtk: later starts cannot reach this instance (%s)", std::strerror(errno));
        m_listener.reset();
        return true;
    }
    m_listenerWatch = g_unix_fd_add(m_listener.get(), G_IO_IN, zvOnLaterStart, nullptr);
    return true;
}

void ZVGtkInstance::letGoOfLock()
{
    if (m_listenerWatch != 0) {
        g_source_remove(m_listenerWatch);
        m_listenerWatch = 0;
    }
    m_listener.reset();
    m_lock.reset();
}
