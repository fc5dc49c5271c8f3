// Each dialog of the menu on the GTK back end under a virtual X server
// (tests/xvfb-run-test): opened through the menu's dialog set, captured
// once drawn, then cancelled. A capture must show the dialog, not an empty
// window.
#include "ZVPrinterUtilityDialogs.h"

#include "ScopedEnv.h"
#include "SetupDlgTestSupport.h"
#include "TempDir.h"
#include "ZVGtkBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Presses the modal dialog's Cancel once its capture is written; gives up
// (ending the run) at the deadline.
void zvCancelOnceCaptured(std::string const& png, Clock::time_point deadline)
{
    performSelectorOnMainThread(
        [png, deadline] {
            NSWindow* const modal = NSApp->modalWindow();
            if (modal != nullptr && std::filesystem::exists(png)) {
                if (auto* cancel = dynamic_cast<NSButton*>(modal->zvFindView("cancel")))
                    cancel->performClick();
                return;
            }
            if (Clock::now() > deadline) {
                NSApp->abortModal();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            zvCancelOnceCaptured(png, deadline);
        },
        false);
}

std::set<uint32_t> zvColoursIn(cairo_surface_t* image, int x0, int y0, int width, int height)
{
    std::set<uint32_t> colours;
    int const stride = cairo_image_surface_get_stride(image);
    unsigned char const* data = cairo_image_surface_get_data(image);
    for (int y = y0; y < y0 + height; ++y) {
        auto const* row = reinterpret_cast<uint32_t const*>(data + y * stride);
        for (int x = x0; x < x0 + width; ++x)
            colours.insert(row[x]);
    }
    return colours;
}

TEST(ZVSetupDlgSnapshotTest, EveryDialogIsCapturedShowingItsControls)
{
    zvtest::TempDir shots;
    zvtest::TempDir tree;
    zvtest::ScopedEnv const snapshots("ZV_APPKIT_SNAPSHOT_DIR", shots.path().c_str());
    zvtest::ScopedEnv const root("ZV_ROOT", tree.path().c_str());
    auto backend = zvMakeGtkBackend();
    if (backend == nullptr)
        GTEST_SKIP() << "no X display (run through tests/xvfb-run-test)";
    NSApplication application(std::move(backend));
    zvtest::RecordingRunner runner;
    ZVPrinterSetup setup(runner.runner(), runner.reader(), runner.reachable());
    ZVPrinterUtilityDialogs dialogs(std::make_shared<zvtest::FakeUtilityApp>(), setup);
    struct Case
    {
        char const* window;
        std::function<void()> open;
    } const cases[] = {
        {"ZVNewPrinter", [&] { dialogs.doNewPrinterModalDlg(); }},
        {"ZVNewIPPrinter", [&] { dialogs.doNewIPPrinterModalDlg(); }},
        {"ZVPrefsDlgX", [&] { dialogs.doPrefsdalDlg(); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.window);
        std::string const png = shots.file(std::string(c.window) + ".png");
        zvCancelOnceCaptured(png, Clock::now() + std::chrono::seconds(10));
        c.open();
        ASSERT_TRUE(std::filesystem::exists(png));
        cairo_surface_t* const image = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        int const width = cairo_image_surface_get_width(image);
        int const height = cairo_image_surface_get_height(image);
        EXPECT_GT(width, 300);
        EXPECT_GT(height, 200);
        // Blank is one colour; buttons, fields and text bring many.
        EXPECT_GT(zvColoursIn(image, 0, 0, width, height).size(), 16u);
        // The bottom band holds the OK and Cancel buttons.
        EXPECT_GT(zvColoursIn(image, width / 2, height - 50, width / 2, 50).size(), 4u);
        cairo_surface_destroy(image);
    }
    dialogs.releaseDialogs();
}

} // namespace
