#include "ExtendedACL.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>

namespace {

// The fixed part of a group's UUID.
constexpr unsigned char kGroupPrefix[12] = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};

// Owns an ACL that libacl may move while entries are added.
struct OwnedAcl
{
    ~OwnedAcl()
    {
        if (acl != nullptr)
            acl_free(acl);
    }
    acl_t acl;
};

// The first named or mask entry, or null.
acl_entry_t firstExtendedEntry(acl_t acl)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) == 0 && (tag == ACL_USER || tag == ACL_GROUP || tag == ACL_MASK))
            return entry;
    }
    return nullptr;
}

// Removes the named and mask entries, keeping the owner, owning group and
// other entries (the owning group's own, not the bits a mask left in the
// mode). Deleting ends a walk, so each search starts again.
bool keepBaseEntries(acl_t acl)
{
    while (acl_entry_t entry = firstExtendedEntry(acl))
        if (acl_delete_entry(acl, entry) != 0)
            return false;
    return true;
}

// Appends a copy of every group entry of from to to; added counts them.
bool copyGroupEntries(acl_t from, acl_t& to, int& added)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(from, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_entry_t copy = nullptr;
        if (acl_get_tag_type(entry, &tag) != 0)
            return false;
        if (tag != ACL_GROUP)
            continue;
        if (acl_create_entry(&to, &copy) != 0 || acl_copy_entry(copy, entry) != 0)
            return false;
        ++added;
    }
    return true;
}

} // namespace

int mbr_gid_to_uuid(gid_t gid, uuid_t uu)
{
    std::memcpy(uu, kGroupPrefix, sizeof kGroupPrefix);
    for (int index = 0; index < 4; ++index)
        uu[12 + index] = static_cast<unsigned char>(gid >> (8 * (3 - index)));
    return 0;
}

int acl_set_qualifier(acl_entry_t entry, uuid_t const uu)
{
    if (std::memcmp(uu, kGroupPrefix, sizeof kGroupPrefix) != 0) {
        errno = EINVAL;
        return -1;
    }
    gid_t gid = 0;
    for (int index = 0; index < 4; ++index)
        gid = (gid << 8) | uu[12 + index];
    return acl_set_qualifier(entry, static_cast<void const*>(&gid));
}

int acl_set_file(char const* path, ZVExtendedACLType, acl_t acl)
{
    OwnedAcl full{acl_get_file(path, ACL_TYPE_ACCESS)};
    int added = 0;
    if (full.acl == nullptr || !keepBaseEntries(full.acl) || !copyGroupEntries(acl, full.acl, added))
        return -1;
    // A mask only with named entries: without them the ACL is the mode.
    if (added > 0 && acl_calc_mask(&full.acl) != 0)
        return -1;
    return acl_set_file(path, ACL_TYPE_ACCESS, full.acl);
}
