#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

std::set<std::uint32_t> coloursOf(cairo_surface_t* image)
{
    std::set<std::uint32_t> colours;
    int const stride = cairo_image_surface_get_stride(image);
    unsigned char const* data = cairo_image_surface_get_data(image);
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + y * stride);
        colours.insert(row, row + cairo_image_surface_get_width(image));
    }
    return colours;
}

// The real program on GTK: its menu window is drawn with its commands.
TEST(PrinterUtilityGtk, MenuWindowIsDrawn)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (run through tests/xvfb-run-test)";
    TempDir root;
    TempDir shots;
    ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
    ScopedEnv const backend("ZV_APPKIT_BACKEND", "gtk");
    ScopedEnv const snapshots("ZV_APPKIT_SNAPSHOT_DIR", shots.path().c_str());
    zvtest::ChildProcess program(ZV_PRINTER_UTILITY, {ZV_PRINTER_UTILITY});
    std::string const png = shots.file("ZVPrinterUtility.png");
    ASSERT_TRUE(program.awaitFile(png, std::chrono::seconds(20))) << program.stop().err;

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(coloursOf(image).size(), 2U) << "a blank window";
    cairo_surface_destroy(image);
    program.stop();
}

// A user's home as a hostile account would leave it for root: settings
// that name a module and a theme, a style sheet, the theme itself, and a
// GL driver where LIBGL_DRIVERS_PATH points.
void fillHostileHome(TempDir const& home)
{
    namespace fs = std::filesystem;
    for (char const* folder :
         {".config/gtk-3.0", ".themes/ZVMarker/gtk-3.0", ".local/share/themes/ZVMarker/gtk-3.0", "modules", "dri"})
        fs::create_directories(home.file(folder));
    fs::copy_file(ZV_TEST_SESSION_MODULE, home.file("modules/libzvmarker.so"));
    fs::copy_file(ZV_TEST_SESSION_MODULE, home.file("dri/swrast_dri.so"));
    zvtest::writeFile(home.file(".config/gtk-3.0/settings.ini"),
                      "[Settings]\ngtk-modules=" + home.file("modules/libzvmarker.so") + "\ngtk-theme-name=ZVMarker\n");
    std::string const css = "window { background-color: #ff00ff; }\n";
    zvtest::writeFile(home.file(".config/gtk-3.0/gtk.css"), css);
    zvtest::writeFile(home.file(".themes/ZVMarker/gtk-3.0/gtk.css"), css);
    zvtest::writeFile(home.file(".local/share/themes/ZVMarker/gtk-3.0/gtk.css"), css);
}

// Started as root with the invoking user's HOME and environment kept
// (sudo -E, su -m): once the program has started itself again with root's
// own environment, it opens, reads or even looks for nothing under that
// user's home, whatever his settings and variables name. (Before that, the
// dynamic loader of the first start has searched LD_LIBRARY_PATH already,
// as it does for any program; sudo never passes it on.)
TEST(PrinterUtilityGtk, AsRootNothingOfTheInvokingUsersFilesIsOpened)
{
    if (std::getenv("DISPLAY") == nullptr || ::geteuid() != 0 || ::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs root, strace and an X display (run through tests/xvfb-run-test)";
    TempDir root;
    TempDir shots;
    TempDir home;
    TempDir log;
    fillHostileHome(home);
    ScopedEnv const rootSetting("ZV_ROOT", root.path().c_str());
    ScopedEnv const backend("ZV_APPKIT_BACKEND", "gtk");
    ScopedEnv const snapshots("ZV_APPKIT_SNAPSHOT_DIR", shots.path().c_str());
    ScopedEnv const homeSetting("HOME", home.path().c_str());
    ScopedEnv const config("XDG_CONFIG_HOME", home.file(".config").c_str());
    ScopedEnv const data("XDG_DATA_HOME", home.file(".local/share").c_str());
    ScopedEnv const theme("GTK_THEME", "ZVMarker");
    ScopedEnv const modules("GTK_MODULES", home.file("modules/libzvmarker.so").c_str());
    ScopedEnv const gtkPath("GTK_PATH", home.path().c_str());
    ScopedEnv const drivers("LIBGL_DRIVERS_PATH", home.file("dri").c_str());
    ScopedEnv const software("LIBGL_ALWAYS_SOFTWARE", "1");
    ScopedEnv const library("LD_LIBRARY_PATH", home.file("modules").c_str());
    std::string const opened = log.file("opened");
    zvtest::ChildProcess program("/usr/bin/strace",
                                 {"strace", "-f", "-qq", "-e", "trace=%file", "-o", opened, ZV_PRINTER_UTILITY});
    ASSERT_TRUE(program.awaitFile(shots.file("ZVPrinterUtility.png"), std::chrono::seconds(60))) << program.stop().err;
    program.stop();

    std::istringstream calls(zvtest::readAll(opened));
    std::string call, users;
    int afterRestart = 0;
    bool restarted = false;
    while (std::getline(calls, call)) {
        if (call.find("execve(\"/proc/self/exe\"") != std::string::npos) {
            restarted = true;
            continue;
        }
        if (!restarted)
            continue;
        ++afterRestart;
        if (call.find(home.path()) != std::string::npos)
            users += call + "\n";
    }
    ASSERT_TRUE(restarted) << "the program did not start itself again";
    EXPECT_GT(afterRestart, 100) << "the trace of the file calls is missing";
    EXPECT_EQ(users, "");
}

} // namespace
