// GApplication gives what a single instance needs and nothing more: the
// name on the session bus is owned atomically and dies with the process (no
// lock file to go stale, no port another user could take), and is per
// session, so each logged-in user has an instance of their own.
#include "ZVGtkInstance_gtk.h"

#include "NSApplication.h"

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

} // namespace

ZVGtkInstance::ZVGtkInstance(std::string const& applicationId)
    : m_application(g_application_new(applicationId.c_str(), kZVInstanceFlags))
{
    g_signal_connect(m_application, "activate", G_CALLBACK(zvActivated), nullptr);
    GError* error = nullptr;
    if (!g_application_register(m_application, nullptr, &error)) {
        NSLog("gtk: cannot register the application on the session bus (%s); it runs as an instance of its own",
              error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    if (!g_application_get_is_remote(m_application))
        return;
    m_primary = false;
    // The call to the instance is only queued: it must leave before we end.
    g_application_activate(m_application);
    if (GDBusConnection* bus = g_application_get_dbus_connection(m_application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

ZVGtkInstance::~ZVGtkInstance()
{
    g_object_unref(m_application);
}
