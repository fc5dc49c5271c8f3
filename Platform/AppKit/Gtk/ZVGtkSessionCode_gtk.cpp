// A program run as root through pkexec (allow_gui) or sudo opens the
// invoking user's X display, and GTK would load code that the user's
// session names: modules from GTK_MODULES and the like, and from the
// XSETTINGS value Gtk/Modules, which any program of that user can set,
// with absolute paths. GTK reads that value when it opens the display and
// again whenever a GtkSettings is made, before the program could clear
// it; so the one question GTK asks for it, gdk_screen_get_setting for
// "gtk-modules", is answered here, ahead of GDK's own answer.
#include "ZVGtkBackend.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Variables that make GTK, GIO, GdkPixbuf, the C library's iconv or the dynamic
// loader of a child load code from where they say, and those that move
// GTK's settings.ini files, which may name modules too.
constexpr char const* kCodeLoadingVariables[] = {
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GTK_IM_MODULE_FILE",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
    "GCONV_PATH",
    "XDG_CONFIG_HOME",
    "XDG_CONFIG_DIRS",
    "LD_PRELOAD",
    "LD_LIBRARY_PATH",
    "LD_AUDIT",
};

using GetSetting = gboolean (*)(GdkScreen*, gchar const*, GValue*);

GetSetting gdkGetSetting()
{
    static GetSetting const gdk = reinterpret_cast<GetSetting>(::dlsym(RTLD_NEXT, "gdk_screen_get_setting"));
    return gdk;
}

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

extern "C" gboolean gdk_screen_get_setting(GdkScreen* screen, gchar const* name, GValue* value)
{
    if (runsAsRoot() && name != nullptr && std::strcmp(name, "gtk-modules") == 0)
        return FALSE;
    GetSetting const gdk = gdkGetSetting();
    return gdk != nullptr && gdk(screen, name, value);
}

bool zvGtkKeepSessionCodeOut()
{
    if (!runsAsRoot())
        return true;
    for (char const* variable : kCodeLoadingVariables)
        ::unsetenv(variable);
    // GTK asks whichever definition the process's symbol search finds
    // first: it must be the one above.
    return ::dlsym(RTLD_DEFAULT, "gdk_screen_get_setting") == reinterpret_cast<void*>(&gdk_screen_get_setting);
}
