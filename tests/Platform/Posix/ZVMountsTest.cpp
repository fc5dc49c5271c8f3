#include "ZVMounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Lines as the kernel writes them: the product folder under a read-only
// bind mount of another folder of the root's disk (so on the root's
// device), "/home" mounted twice (the second covers the first), and a
// line that is not one.
constexpr char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "31 22 0:5 / /proc rw,nosuid - proc proc rw\n"
    "35 22 8:1 /srv/prefs /opt/zv/Library/Application\\040Support/Zarvelin ro,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 8:2 / /home rw,relatime - ext4 /dev/sda2 rw\n"
    "41 40 8:3 /exports/home /home ro,relatime - ext4 /dev/sda3 rw\n"
    "not a mount\n"
    "42 22 0:40 / /homely rw - tmpfs tmpfs rw";

TEST(ZVMounts, TheLongestMountPointThatHoldsThePathIsItsMount)
{
    struct Case
    {
        char const* path;
        char const* point;
        bool folderOnly;
    } const cases[] = {
        {"/opt/zv/Library/Application Support/Zarvelin/ZarvelinOfficePrefs",
         "/opt/zv/Library/Application Support/Zarvelin", true},
        {"/opt/zv/Library/Application Support/Zarvelin", "/opt/zv/Library/Application Support/Zarvelin", true},
        {"/opt/zv/Library/Application Support", "/", false},
        {"/opt/zv/Library/Application Support/Zarvelin2", "/", false},
        {"/home/jdoe", "/home", true},
        {"/homely/x", "/homely", false},
        {"/proc/self", "/proc", false},
        {"/", "/", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<ZVMount> const mount = zvMountHolding(kMountInfo, c.path);
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->point, c.point);
        EXPECT_EQ(mount->folderOnly, c.folderOnly);
    }
}

TEST(ZVMounts, NoMountWithoutALineThatHoldsThePath)
{
    EXPECT_FALSE(zvMountHolding("40 22 8:2 / /home rw - ext4 /dev/sda2 rw\n", "/opt/zv"));
    EXPECT_FALSE(zvMountHolding("", "/"));
    EXPECT_FALSE(zvMountHolding("22 1 8:1 / relative rw - ext4 /dev/sda1 rw\n", "/relative"));
}

TEST(ZVMounts, ThisProcesssMountsAreRead)
{
    std::optional<ZVMount> const mount = zvMountHolding("/proc/self/status");
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->point, "/proc");
}

} // namespace
