/*
 * Checks that zvRootedPath puts the ZV_ROOT environment variable in front of a fixed path. An
 * unset or empty variable means no root, and trailing slashes on the root are dropped so that
 * exactly one slash joins the two parts.
 */
#include "ZVPathRoot.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

TEST(ZVPathRoot, MapsProductPathsUnderTheRootWithoutDoubleSlashes)
{
    struct Case
    {
        char const* root;
        char const* expected;
    };
    Case const cases[] = {
        {nullptr, "/Library/Application Support/Zarvelin"},
        {"", "/Library/Application Support/Zarvelin"},
        {"/tmp/zv", "/tmp/zv/Library/Application Support/Zarvelin"},
        {"/tmp/zv//", "/tmp/zv/Library/Application Support/Zarvelin"},
    };
    for (Case const& c : cases) {
        zvtest::ScopedEnv const root("ZV_ROOT", c.root);
        EXPECT_EQ(zvRootedPath("/Library/Application Support/Zarvelin"), c.expected) << (c.root ? c.root : "(unset)");
    }
}
