/*
 * Checks that zvLocalGroupName maps only the exact name "admin" to "sudo" and returns every other
 * name unchanged, including the case and trailing-space variants and the empty name.
 */
#include "ZVGroups.h"

#include <gtest/gtest.h>

namespace {

TEST(Groups, OnlyTheAdministratorsGroupIsRenamed)
{
    struct Case
    {
        char const* product;
        char const* local;
    } const cases[] = {
        {"admin", "sudo"}, {"Admin", "Admin"}, {"admin ", "admin "}, {"wheel", "wheel"}, {"staff", "staff"},
        {"sudo", "sudo"},  {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvLocalGroupName(c.product), c.local) << c.product;
}

} // namespace
