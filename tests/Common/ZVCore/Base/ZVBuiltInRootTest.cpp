// A program built for another product root, as the packaged programs are:
// this file's definition of the built-in root replaces the library's.
#include "ZVBuiltInRoot.h"
#include "ScopedEnv.h"
#include "ZVPathRoot.h"

#include <gtest/gtest.h>

char const* zvBuiltInRoot()
{
    return "/var/lib/zv-built//";
}

TEST(ZVBuiltInRoot, PlacesProductPathsUnderTheBuiltInRootUnlessZvRootMovesThem)
{
    struct Case
    {
        char const* root;
        char const* expected;
    };
    Case const cases[] = {
        {nullptr, "/var/lib/zv-built/Library/Application Support/Zarvelin"},
        {"", "/Library/Application Support/Zarvelin"},
        {"/tmp/zv/", "/tmp/zv/Library/Application Support/Zarvelin"},
    };
    for (Case const& c : cases) {
        zvtest::ScopedEnv const root("ZV_ROOT", c.root);
        EXPECT_EQ(zvRootedPath("/Library/Application Support/Zarvelin"), c.expected) << (c.root ? c.root : "(unset)");
    }
}
