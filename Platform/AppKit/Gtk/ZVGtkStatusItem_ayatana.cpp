// The status item as a status-notifier item of the desktop session.
#include "ZVGtkMenus_gtk.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>

namespace {

class ZVAyatanaStatusItem final : public ZVGtkStatusItem
{
public:
    ZVAyatanaStatusItem(GtkWidget* menu, std::string const& title)
        : m_indicator(
              app_indicator_new(program_invocation_short_name, "printer", APP_INDICATOR_CATEGORY_APPLICATION_STATUS))
    {
        app_indicator_set_title(m_indicator, title.c_str());
        app_indicator_set_menu(m_indicator, GTK_MENU(menu));
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    }

    ~ZVAyatanaStatusItem() override
    {
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_indicator);
    }

    ZVAyatanaStatusItem(ZVAyatanaStatusItem const&) = delete;
    ZVAyatanaStatusItem& operator=(ZVAyatanaStatusItem const&) = delete;

private:
    AppIndicator* const m_indicator;
};

} // namespace

std::unique_ptr<ZVGtkStatusItem> zvGtkMakeStatusItem(GtkWidget* menu, std::string const& title)
{
    return std::make_unique<ZVAyatanaStatusItem>(menu, title);
}
