// A build without the status-notifier library has no status item.
#include "ZVGtkMenus_gtk.h"

#include <cstdio>

std::unique_ptr<ZVGtkStatusItem> zvGtkMakeStatusItem(GtkWidget*, std::string const&)
{
    std::fprintf(stderr, "gtk: this build has no status item (libayatana-appindicator3)\n");
    return nullptr;
}
