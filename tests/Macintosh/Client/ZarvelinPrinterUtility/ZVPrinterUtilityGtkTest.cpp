#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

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

} // namespace
