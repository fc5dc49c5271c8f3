#include "ZVSmallFile.h"

#include "HostileFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

enum class Place
{
    kText,
    kLinkToText,
    kFifo,
    kLinkToZero,
    kFolder,
    kTooLarge,
    kMissing,
};

struct Case
{
    char const* name;
    Place place;
    ZVFileLinks links;
    ZVSmallFileRead expected;
};

std::string placeFile(zvtest::TempDir const& dir, Place place)
{
    std::string const path = dir.file("file");
    zvtest::writeFile(dir.file("text"), "ten bytes.");
    switch (place) {
    case Place::kText:
        zvtest::writeFile(path, "ten bytes.");
        break;
    case Place::kLinkToText:
        EXPECT_EQ(::symlink(dir.file("text").c_str(), path.c_str()), 0);
        break;
    case Place::kFifo:
        zvtest::makeHostileFile(path, zvtest::HostileFile::kFifo);
        break;
    case Place::kLinkToZero:
        zvtest::makeHostileFile(path, zvtest::HostileFile::kEndlessDevice);
        break;
    case Place::kFolder:
        ::mkdir(path.c_str(), 0700);
        break;
    case Place::kTooLarge:
        zvtest::writeFile(path, "eleven byte");
        break;
    case Place::kMissing:
        break;
    }
    return path;
}

TEST(ZVSmallFile, ReadsOnlySmallRegularFilesAndNeverBlocks)
{
    Case const cases[] = {
        {"regular file", Place::kText, ZVFileLinks::kRefuse, ZVSmallFileRead::kRead},
        {"followed link", Place::kLinkToText, ZVFileLinks::kFollow, ZVSmallFileRead::kRead},
        {"refused link", Place::kLinkToText, ZVFileLinks::kRefuse, ZVSmallFileRead::kRefused},
        {"FIFO", Place::kFifo, ZVFileLinks::kFollow, ZVSmallFileRead::kRefused},
        {"link to /dev/zero", Place::kLinkToZero, ZVFileLinks::kFollow, ZVSmallFileRead::kRefused},
        {"folder", Place::kFolder, ZVFileLinks::kFollow, ZVSmallFileRead::kRefused},
        {"over the limit", Place::kTooLarge, ZVFileLinks::kFollow, ZVSmallFileRead::kRefused},
        {"missing", Place::kMissing, ZVFileLinks::kFollow, ZVSmallFileRead::kMissing},
    };
    for (Case const& c : cases) {
        zvtest::TempDir const dir;
        std::string const path = placeFile(dir, c.place);
        EXPECT_TRUE(zvtest::passesWithinBounds([&] {
            std::string text;
            ZVSmallFileRead const read = zvReadSmallFile(path, 10, c.links, text);
            return read == c.expected && (read != ZVSmallFileRead::kRead || text == "ten bytes.");
        })) << c.name;
    }
}

} // namespace
