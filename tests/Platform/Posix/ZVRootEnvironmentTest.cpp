#include "ZVRootEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Environment = std::vector<std::string>;

ZVRootAccount const kRoot{"root", "/root", "/bin/bash"};

Environment const kRootsOwn = {"HOME=/root",
                               "LOGNAME=root",
                               "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                               "SHELL=/bin/bash",
                               "USER=root",
                               "XDG_CACHE_HOME=/root/.cache",
                               "XDG_CONFIG_HOME=/root/.config",
                               "XDG_DATA_HOME=/root/.local/share",
                               "XDG_STATE_HOME=/root/.local/state"};

Environment with(Environment extra)
{
    extra.insert(extra.end(), kRootsOwn.begin(), kRootsOwn.end());
    std::sort(extra.begin(), extra.end());
    return extra;
}

// A user's environment kept through sudo -E or su -m: only the display's
// and the locale's variables pass; HOME, the XDG folders, PATH and the
// names are root's own; whatever makes a library load code is gone.
TEST(RootEnvironment, OnlyTheDisplayAndTheLocalePassAndTheRestIsRootsOwn)
{
    Environment const hostile = {"HOME=/home/mallory",
                                 "USER=mallory",
                                 "PATH=/home/mallory/bin:/usr/bin",
                                 "XDG_CONFIG_HOME=/home/mallory/.config",
                                 "XDG_CONFIG_DIRS=/home/mallory/xdg",
                                 "XDG_DATA_DIRS=/home/mallory/share",
                                 "XDG_RUNTIME_DIR=/run/user/1000",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                 "LIBGL_DRIVERS_PATH=/home/mallory/dri",
                                 "__EGL_VENDOR_LIBRARY_DIRS=/home/mallory/egl",
                                 "GTK_THEME=Evil",
                                 "GTK_DEBUG=interactive",
                                 "GTK_IM_MODULE=evil",
                                 "GTK_MODULES=/home/mallory/m.so",
                                 "GIO_EXTRA_MODULES=/home/mallory/gio",
                                 "LD_LIBRARY_PATH=/home/mallory/lib",
                                 "LD_PRELOAD=/home/mallory/p.so",
                                 "LOCPATH=/home/mallory/locale",
                                 "PYTHONPATH=/home/mallory/py",
                                 "DISPLAY=:0",
                                 "XAUTHORITY=/home/mallory/.Xauthority",
                                 "WAYLAND_DISPLAY=wayland-0",
                                 "LANG=de_DE.UTF-8",
                                 "LC_MESSAGES=/home/mallory/messages",
                                 "LC_TIME=en_GB.UTF-8"};
    EXPECT_EQ(zvRootEnvironment(hostile, kRoot, true),
              with({"DISPLAY=:0", "LANG=de_DE.UTF-8", "LC_TIME=en_GB.UTF-8", "WAYLAND_DISPLAY=wayland-0",
                    "XAUTHORITY=/home/mallory/.Xauthority"}));
}

// The product's test and demo hooks point root at files and scripts, and
// the scheduler's address at a server that would get root's credentials:
// they stay only outside a user's login session.
TEST(RootEnvironment, TheProductsHooksStayOnlyOutsideAUsersSession)
{
    Environment const hooks = {"CUPS_SERVER=/tmp/cups.sock",
                               "ZV_ROOT=/tmp/tree",
                               "ZV_APPKIT_BACKEND=headless",
                               "ZV_APPKIT_SCRIPT=/tmp/s",
                               "ZV_APPKIT_IDLE_MS=5",
                               "ZV_APPKIT_SNAPSHOT_DIR=/tmp/shots",
                               "ZV_TRACE=1",
                               "ZV_OTHER=1"};
    Environment kept = hooks;
    kept.pop_back();
    EXPECT_EQ(zvRootEnvironment(hooks, kRoot, true), with(kept));
    EXPECT_EQ(zvRootEnvironment(hooks, kRoot, false), with({}));
}

TEST(RootEnvironment, RootsOwnValuesWinAndANameGivenTwiceKeepsItsFirstValue)
{
    EXPECT_EQ(zvRootEnvironment({"DISPLAY=:1", "DISPLAY=:2", "HOME=/root2", "broken"}, kRoot, true),
              with({"DISPLAY=:1"}));
    // Already clean: the same again, so the program runs on without a
    // second start.
    Environment const clean = with({"DISPLAY=:1"});
    EXPECT_EQ(zvRootEnvironment(clean, kRoot, true), clean);
}

} // namespace
