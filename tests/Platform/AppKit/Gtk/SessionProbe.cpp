// Starts the GTK back end as the applications do, makes the display's
// settings and runs what is pending: 0 when GTK started, 2 when not.
#include "ZVGtkBackend.h"

int main()
{
    std::unique_ptr<ZVAppKitBackend> const backend = zvMakeGtkBackend();
    if (backend == nullptr)
        return 2;
    gtk_settings_get_default();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return 0;
}
