#include "ZVInstallationMark.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

void writeFile(std::string const& path, char const* text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

// A purge and a new install remove the product's folder and keys and lay
// them out again, the same bytes in new files; an administrator's edit in
// place, or the product's own files coming and going inside the folder,
// leave the installation as it was.
TEST(ZVInstallationMark, ARemovedOrRemadePathIsAReplacedInstallation)
{
    struct Case
    {
        char const* name;
        std::function<void(std::string const& folder, std::string const& keys)> change;
        bool replaced;
    } const cases[] = {
        {"nothing", [](std::string const&, std::string const&) {}, false},
        {"keys rewritten in place", [](std::string const&, std::string const& keys) { writeFile(keys, "new"); }, false},
        {"a file made and removed in the folder",
         [](std::string const& folder, std::string const&) {
             writeFile(folder + "/note", "x");
             std::filesystem::remove(folder + "/note");
         },
         false},
        {"folder removed", [](std::string const& folder, std::string const&) { std::filesystem::remove_all(folder); },
         true},
        {"folder removed and made again",
         [](std::string const& folder, std::string const&) {
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory(folder);
         },
         true},
        {"keys replaced by the same bytes",
         [](std::string const&, std::string const& keys) {
             writeFile(keys + ".new", "keys");
             std::filesystem::rename(keys + ".new", keys);
         },
         true},
    };
    for (Case const& c : cases) {
        zvtest::TempDir root;
        std::string const folder = root.file("Zarvelin");
        std::string const keys = root.file("keys.cfg");
        std::filesystem::create_directory(folder);
        writeFile(keys, "keys");
        ZVInstallationMark const mark({folder, keys});
        c.change(folder, keys);
        EXPECT_EQ(mark.Replaced(), c.replaced) << c.name;
    }
}

// A controller started before the product was installed answers only as the
// installation now stands, too.
TEST(ZVInstallationMark, APathThatComesAfterTheStartIsAReplacedInstallation)
{
    zvtest::TempDir root;
    ZVInstallationMark const mark({root.file("Zarvelin")});
    EXPECT_FALSE(mark.Replaced());
    std::filesystem::create_directory(root.file("Zarvelin"));
    EXPECT_TRUE(mark.Replaced());
}

} // namespace
