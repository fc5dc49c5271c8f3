// The status item as a status-notifier item of the desktop session.
//
// The indicator is made only once the session bus is connected and a
// watcher with a host is on it: made earlier (early in a session, before
// the bus listens), it fails to get the bus and never asks again, so the
// item never shows. The bus is asked again until it answers; a
// registration not confirmed in time is made again.
//
// The indicator library (0.5.92) starts watching the watcher's name before
// it has its own bus connection; when the name's answer comes first (seen
// under load), it never registers and keeps itself alive, still holding its
// object path. So each remade indicator takes an id, and a path, of its own. The application hears
// whether the item is shown, so that it can offer its menu another way on a
// desktop without a status area.
#include "NSApplication.h"
#include "ZVGtkMenus_gtk.h"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

constexpr char const* kZVWatcherName = "org.kde.StatusNotifierWatcher";
constexpr char const* kZVWatcherPath = "/StatusNotifierWatcher";
constexpr char const* kZVWatcherInterface = "org.kde.StatusNotifierWatcher";
// How long a registration may take before it is made again; each further
// try waits twice as long, up to the last.
constexpr guint kZVFirstRetrySeconds = 3;
constexpr guint kZVLastRetrySeconds = 96;
constexpr guint kZVFirstBusRetryMs = 250;
constexpr guint kZVLastBusRetryMs = 16000;

class ZVAyatanaStatusItem final : public ZVGtkStatusItem
{
public:
    ZVAyatanaStatusItem(GtkWidget* menu, std::string title)
        : m_menu(GTK_WIDGET(g_object_ref(menu))), m_title(std::move(title)), m_cancel(g_cancellable_new())
    {
        watch();
    }

    ~ZVAyatanaStatusItem() override
    {
        g_cancellable_cancel(m_cancel);
        if (m_busRetry != 0)
            g_source_remove(m_busRetry);
        g_bus_unwatch_name(m_watch);
        forgetBus();
        dropIndicator();
        g_object_unref(m_cancel);
        g_object_unref(m_menu);
    }

    ZVAyatanaStatusItem(ZVAyatanaStatusItem const&) = delete;
    ZVAyatanaStatusItem& operator=(ZVAyatanaStatusItem const&) = delete;

private:
    static void watcherAppeared(GDBusConnection* bus, gchar const*, gchar const*, gpointer self)
    {
        static_cast<ZVAyatanaStatusItem*>(self)->busReady(bus);
    }

    static void watcherVanished(GDBusConnection* bus, gchar const*, gpointer self)
    {
        auto* item = static_cast<ZVAyatanaStatusItem*>(self);
        item->forgetBus();
        item->dropIndicator();
        if (bus != nullptr) {
            item->report(false, "no status-notifier watcher on the session bus");
            return;
        }
        item->report(false, "the session bus does not answer yet");
        if (item->m_busRetry == 0)
            item->m_busRetry = g_timeout_add(item->m_busRetryMs, busRetryDue, item);
        item->m_busRetryMs = std::min(2 * item->m_busRetryMs, kZVLastBusRetryMs);
    }

    static gboolean busRetryDue(gpointer self)
    {
        auto* item = static_cast<ZVAyatanaStatusItem*>(self);
        item->m_busRetry = 0;
        g_bus_unwatch_name(item->m_watch);
        item->watch();
        return G_SOURCE_REMOVE;
    }

    void watch()
    {
        m_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kZVWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, watcherAppeared,
                                   watcherVanished, this, nullptr);
    }

    static void hostRegistered(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const*, GVariant*,
                               gpointer self)
    {
        static_cast<ZVAyatanaStatusItem*>(self)->makeIndicator();
    }

    static void hostAnswered(GObject* bus, GAsyncResult* result, gpointer self)
    {
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        static_cast<ZVAyatanaStatusItem*>(self)->hostKnown(answer);
        g_clear_error(&error);
        if (answer != nullptr)
            g_variant_unref(answer);
    }

    static void connectionChanged(AppIndicator*, gboolean connected, gpointer self)
    {
        auto* item = static_cast<ZVAyatanaStatusItem*>(self);
        item->clearRetry();
        item->report(connected != FALSE, "the status-notifier watcher dropped the item");
        if (connected) {
            item->m_retrySeconds = kZVFirstRetrySeconds;
        } else {
            item->scheduleRetry();
        }
    }

    static gboolean registrationOverdue(gpointer self)
    {
        auto* item = static_cast<ZVAyatanaStatusItem*>(self);
        item->m_retry = 0;
        item->m_retrySeconds = std::min(2 * item->m_retrySeconds, kZVLastRetrySeconds);
        item->report(false, "the status-notifier watcher did not take the item; trying again");
        item->dropIndicator();
        item->makeIndicator();
        return G_SOURCE_REMOVE;
    }

    // The watcher is there, so the bus is connected: ask it for a host,
    // and hear when one comes later.
    void busReady(GDBusConnection* bus)
    {
        forgetBus();
        m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
        m_hostSignal = g_dbus_connection_signal_subscribe(bus, nullptr, kZVWatcherInterface,
                                                          "StatusNotifierHostRegistered", kZVWatcherPath, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, hostRegistered, this, nullptr);
        g_dbus_connection_call(bus, kZVWatcherName, kZVWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kZVWatcherInterface, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancel, hostAnswered, this);
    }

    void hostKnown(GVariant* answer)
    {
        GVariant* value = nullptr;
        if (answer != nullptr)
            g_variant_get(answer, "(v)", &value);
        bool const host =
            value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value != nullptr)
            g_variant_unref(value);
        if (host) {
            makeIndicator();
        } else {
            report(false, "no status-notifier host in this session");
        }
    }

    void makeIndicator()
    {
        if (m_indicator != nullptr)
            return;
        std::string id = program_invocation_short_name;
        if (m_made > 0)
            id += "-" + std::to_string(m_made);
        ++m_made;
        m_indicator = app_indicator_new(id.c_str(), "printer", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        g_signal_connect(m_indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(connectionChanged), this);
        app_indicator_set_title(m_indicator, m_title.c_str());
        // What a screen reader says of the icon: the program's name.
        app_indicator_set_icon_full(m_indicator, "printer", m_title.c_str());
        app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
        scheduleRetry();
    }

    void dropIndicator()
    {
        clearRetry();
        if (m_indicator == nullptr)
            return;
        g_signal_handlers_disconnect_by_data(m_indicator, this);
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_indicator);
        m_indicator = nullptr;
    }

    void scheduleRetry()
    {
        if (m_retry == 0)
            m_retry = g_timeout_add_seconds(m_retrySeconds, registrationOverdue, this);
    }

    void clearRetry()
    {
        if (m_retry != 0)
            g_source_remove(m_retry);
        m_retry = 0;
    }

    void forgetBus()
    {
        if (m_bus == nullptr)
            return;
        g_dbus_connection_signal_unsubscribe(m_bus, m_hostSignal);
        g_object_unref(m_bus);
        m_bus = nullptr;
    }

    // The application hears of each change once; the line on stderr says
    // why the item is not shown.
    void report(bool shown, char const* reason)
    {
        if (m_reported && m_shown == shown)
            return;
        m_reported = true;
        m_shown = shown;
        if (!shown)
            NSLog("gtk: the status item is not shown: %s", reason);
        if (NSApp != nullptr)
            NSApp->zvStatusItemDidChange(shown);
    }

    GtkWidget* const m_menu;
    std::string const m_title;
    GCancellable* const m_cancel;
    guint m_watch = 0;
    guint m_busRetry = 0;
    guint m_busRetryMs = kZVFirstBusRetryMs;
    GDBusConnection* m_bus = nullptr;
    guint m_hostSignal = 0;
    AppIndicator* m_indicator = nullptr;
    unsigned m_made = 0;
    guint m_retry = 0;
    guint m_retrySeconds = kZVFirstRetrySeconds;
    bool m_reported = false;
    bool m_shown = false;
};

} // namespace

std::unique_ptr<ZVGtkStatusItem> zvGtkMakeStatusItem(GtkWidget* menu, std::string const& title)
{
    return std::make_unique<ZVAyatanaStatusItem>(menu, title);
}
