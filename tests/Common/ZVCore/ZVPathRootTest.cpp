/*
 * Checks that zvRootedPath puts a product path under the ZV_ROOT folder, or leaves it as given
 * when ZV_ROOT is unset or empty.
 */
#include "ZVPathRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ZVPathRoot, MapsProductPathsUnderTheRootWithoutDoubleSlashes)
{
    struct Case { char const* root; char const* expected; };
    Case const cases[] = {
        {nullptr, "/Library/Application Support/Zarvelin"},
        {"", "/Library/Application Support/Zarvelin"},
        {"/tmp/zv", "/tmp/zv/Library/Application Support/Zarvelin"},
        {"/tmp/zv//", "/tmp/zv/Library/Application Support/Zarvelin"},
    };
    // An unset or empty root leaves the path as given, and trailing slashes on the root collapse
    // into one joining slash.
    for (Case const& c : cases) {
        if (c.root == nullptr)
            unsetenv("ZV_ROOT");
        else
            setenv("ZV_ROOT", c.root, 1);
        EXPECT_EQ(zvRootedPath("/Library/Application Support/Zarvelin"), c.expected)
            << (c.root ? c.root : "(unset)");
    }
    // Cleared so that later tests in the process see no root.
    unsetenv("ZV_ROOT");
}
