/*
 * Checks that setting an extended-allow entry's qualifier to a group's UUID stores that group's
 * gid, read back through libacl, and that a UUID mbr_gid_to_uuid did not produce is refused with
 * EINVAL, leaving the previous gid in place.
 */
#include "ExtendedACL.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The gid an entry got, read back through libacl.
gid_t qualifierOf(acl_entry_t entry)
{
    void* qualifier = acl_get_qualifier(entry);
    // The copy from acl_get_qualifier is freed once the gid is read; a null qualifier reads as gid
    // -1, which no case expects.
    gid_t const gid = qualifier != nullptr ? *static_cast<gid_t*>(qualifier) : static_cast<gid_t>(-1);
    acl_free(qualifier);
    return gid;
}

TEST(ExtendedACL, AGroupsUUIDCarriesItsGidIntoTheEntry)
{
    acl_t acl = acl_init(1);
    acl_entry_t entry = nullptr;
    ASSERT_EQ(acl_create_entry(&acl, &entry), 0);
    ASSERT_EQ(acl_set_tag_type(entry, ACL_EXTENDED_ALLOW), 0);
    for (gid_t gid : {gid_t{0}, gid_t{1000}, gid_t{0x12345678}}) {
        uuid_t uuid{};
        ASSERT_EQ(mbr_gid_to_uuid(gid, uuid), 0);
        ASSERT_EQ(acl_set_qualifier(entry, uuid), 0) << gid;
        EXPECT_EQ(qualifierOf(entry), gid);
    }
    uuid_t foreign{};
    foreign[15] = 5;
    errno = 0;
    EXPECT_EQ(acl_set_qualifier(entry, foreign), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qualifierOf(entry), gid_t{0x12345678});
    acl_free(acl);
}

} // namespace
