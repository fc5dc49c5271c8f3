// A build without the status-notifier library has no status item; the
// application hears so from its loop, as it would from a desktop without a
// status area.
#include "NSApplication.h"
#include "ZVGtkMenus_gtk.h"

namespace {

gboolean zvTellNotShown(gpointer)
{
    if (NSApp != nullptr)
        NSApp->zvStatusItemDidChange(false);
    return G_SOURCE_REMOVE;
}

} // namespace

std::unique_ptr<ZVGtkStatusItem> zvGtkMakeStatusItem(GtkWidget*, std::string const&)
{
    NSLog("gtk: this build has no status item (libayatana-appindicator3)");
    g_idle_add(zvTellNotShown, nullptr);
    return nullptr;
}
