/*
 * Tests reading a PNG's size from its header, loading images from files and from the bundle's
 * resource folder, and the open panel run as a sheet or modally under a scripted headless user.
 * Each test builds its files in a temporary folder, so nothing depends on the machine's own files.
 */
#include "AppKitTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the first 29 bytes of a PNG: the signature, then one chunk's big-endian length and type,
// the width and height, and five zero bytes for the rest of the header fields, with no checksum.
// The type and length are parameters so that a wrong first chunk or a wrong header length can be
// built.
std::string pngHeader(std::uint32_t width, std::uint32_t height, std::string type = "IHDR", std::uint32_t length = 13)
{
    // Splits a value into four bytes, most significant first; each char keeps only the low eight
    // bits of its shift, so 0x00000040 gives 00 00 00 40.
    auto be = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(length) + type + be(width) + be(height) + std::string(5, '\0');
}

// Only a signature at offset zero followed by an IHDR chunk of length 13, with both sides between
// 1 and 0x7fffffff, yields a size; on refusal the outputs are expected to read 0 afterwards.
TEST(PngSize, ReadsTheHeaderChunkAndRefusesAnythingElse)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        bool read;
        NSInteger width;
        NSInteger height;
    };
    // The cut-short case keeps 23 bytes: the signature, length, type and width take 20 of them, so
    // the bytes end inside the height field.
    for (Case const& c : {
             Case{"plain", pngHeader(64, 128), true, 64, 128},
             Case{"largest", pngHeader(0x7fffffff, 1), true, 0x7fffffff, 1},
             Case{"zero width", pngHeader(0, 5), false, 0, 0},
             Case{"past the format's limit", pngHeader(0x80000000u, 5), false, 0, 0},
             Case{"other first chunk", pngHeader(1, 1, "IDAT"), false, 0, 0},
             Case{"header of the wrong length", pngHeader(1, 1, "IHDR", 14), false, 0, 0},
             Case{"cut short", pngHeader(1, 1).substr(0, 23), false, 0, 0},
             Case{"not a PNG", "GIF89a" + pngHeader(1, 1), false, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        NSInteger width = 0;
        NSInteger height = 0;
        // The size excludes any terminator but counts the zero bytes inside the header, which
        // std::string holds.
        EXPECT_EQ(zvReadPngSize(reinterpret_cast<unsigned char const*>(c.bytes.data()), c.bytes.size(), width, height),
                  c.read);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(Images, ComeFromFilesAndFromTheBundleByPlainName)
{
    zvtest::TempDir folder;
    std::string const resources = folder.file("Resources");
    ASSERT_EQ(mkdir(resources.c_str(), 0700), 0);
    zvtest::writeFile(resources + "/logo.png", pngHeader(120, 40));
    zvtest::writeFile(resources + "/broken.png", "not an image");
    zvtest::writeFile(folder.file("outside.png"), pngHeader(1, 1));
    // Lookup by plain name is pointed at the temporary Resources folder through
    // ZV_BUNDLE_RESOURCES.
    zvtest::ScopedEnv bundle("ZV_BUNDLE_RESOURCES", resources.c_str());

    auto const logo = NSImage::imageNamed("logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), NSMakeSize(120, 40));
    EXPECT_EQ(logo->zvPath(), resources + "/logo.png");
    // A name is refused when its file is not a readable PNG, does not exist, would lead outside
    // the folder, starts with a dot or is empty.
    for (char const* name : {"broken", "missing", "../outside", ".hidden", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NSImage::imageNamed(name), nullptr);
    }
    // Loading by full path is not limited to the resource folder, unlike lookup by name.
    EXPECT_NE(NSImage::imageWithContentsOfFile(folder.file("outside.png")), nullptr);
}

// Gives each open panel test a PPD file and a symbolic link to it in a fresh temporary folder.
class OpenPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::writeFile(folder.file("queue.ppd"), "*PPD-Adobe");
        // The link lets the sheet test check that a chosen alias comes back as the file it points
        // at.
        ASSERT_EQ(symlink(folder.file("queue.ppd").c_str(), folder.file("link.ppd").c_str()), 0);
    }
    zvtest::TempDir folder;
};

// Each case fills a path into the sheet and presses Open, then Cancel. A path the panel accepts
// ends the sheet with OK at the first press; a folder or a missing file is refused with one beep,
// and the later Cancel ends the sheet instead.
TEST_F(OpenPanel, AsASheetHandsTheChosenFileToItsCompletion)
{
    struct Case
    {
        char const* name;
        std::string path;
        NSModalResponse response;
        std::string chosen;
        int beeps;
    };
    for (Case const& c : {
             Case{"file", folder.file("queue.ppd"), NSModalResponseOK, "", 0},
             Case{"link resolved", folder.file("link.ppd"), NSModalResponseOK, "", 0},
             Case{"folder refused", folder.path(), NSModalResponseCancel, "", 1},
             Case{"missing refused", folder.file("none.ppd"), NSModalResponseCancel, "", 1},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless("wait NSOpenPanel\nfill path \"" + c.path + "\"\npress Open\npress Cancel");
        NSWindow parent(NSMakeSize(300, 200), "ZVNewPrinter");
        parent.makeKeyAndOrderFront();
        std::vector<NSModalResponse> responses;
        std::vector<std::string> chosen;
        {
            auto panel = NSOpenPanel::openPanel();
            panel->setCanChooseFiles(true);
            panel->setCanChooseDirectories(false);
            panel->setResolvesAliases(true);
            panel->setAllowsMultipleSelection(false);
            // A raw pointer is captured rather than the shared owner, so the completion keeps
            // nothing alive by itself.
            NSOpenPanel* const shown = panel.get();
            panel->beginSheetModalForWindow(parent, [&, shown](NSModalResponse response) {
                responses.push_back(response);
                chosen = shown->URLs();
                // Ends the modal run on the parent window that the test starts below; without it
                // that run would not return.
                NSApp->stopModalWithCode(0);
            });
            // The panel's window is expected to be attached as a sheet to the parent.
            EXPECT_EQ(panel->window().zvSheetParent(), &parent);
        }
        // The sheet keeps its panel though the caller let go of it.
        headless.app->runModalForWindow(parent);
        EXPECT_EQ(responses, std::vector<NSModalResponse>{c.response});
        // Both the plain file and the link are expected to come back as the file's own path.
        if (c.response == NSModalResponseOK)
            EXPECT_EQ(chosen, std::vector<std::string>{folder.file("queue.ppd")});
        else
            EXPECT_TRUE(chosen.empty());
        EXPECT_EQ(headless.user->beepCount(), c.beeps);
    }
}

// The script waits for a window titled Open and closes the panel from its title bar; runModal is
// expected to answer Cancel, select nothing and hide the window.
TEST_F(OpenPanel, RunModallyClosingItsWindowCancels)
{
    zvtest::HeadlessApp headless("wait Open\nclose NSOpenPanel");
    auto panel = NSOpenPanel::openPanel();
    EXPECT_EQ(panel->runModal(), NSModalResponseCancel);
    EXPECT_TRUE(panel->URLs().empty());
    EXPECT_FALSE(panel->window().isVisible());
}

} // namespace
