/*
 * Grants and lists group read rights on one file through the ACL library. AllowReadForGroups
 * builds a fresh ACL in the acl member, adds one allow entry per group through AllowReadForGroup,
 * writes it to path and frees it. AllowReadForGroup therefore needs acl to have been initialised
 * first. GroupsAllowedToRead reads the file's access ACL and collects each allow entry that grants
 * read data. Failures throw through throw_if_true.
 */
#include "ACLConfig.h"
#include "ZVGroups.h"
#include "ZVMacHelpers.h"

#include <acl/libacl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <type_traits>

namespace VNTZVCoreMac {

namespace {

struct AclFree
{
    // The deleter for unique_ptr holders of memory that the ACL library hands out.
    void operator()(void* object) const { acl_free(object); }
};

// A group entry's name, when the entry lets its group read.
std::optional<std::string> readingGroup(acl_entry_t entry)
{
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permissions = nullptr;
    // Each call runs only if the one before it succeeded; a failed call, a non-allow tag or a
    // missing read permission gives nullopt.
    if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_EXTENDED_ALLOW || acl_get_permset(entry, &permissions) != 0 ||
        acl_get_perm(permissions, ACL_READ_DATA) != 1)
        return std::nullopt;
    // The qualifier is freshly allocated, so the holder frees it with acl_free on every return.
    std::unique_ptr<gid_t, AclFree> const gid(static_cast<gid_t*>(acl_get_qualifier(entry)));
    if (gid == nullptr)
        return std::nullopt;
    struct group const* named = ::getgrgid(*gid);
    // A group id with no group entry, such as 1234, is reported as "1234".
    return named != nullptr ? std::string(named->gr_name) : std::to_string(*gid);
}

} // namespace

ACLConfig::~ACLConfig()
{
    // Frees an ACL left behind when AllowReadForGroups threw partway through.
    if (acl != nullptr)
        acl_free(acl);
}

void ACLConfig::AllowReadForGroups(std::vector<std::string> const& groups, bool keepIfEmpty)
{
    // Without keepIfEmpty, an empty list goes on and writes an ACL with no entries.
    if (groups.empty() && keepIfEmpty)
        return;
    if (acl != nullptr)
        acl_free(acl);
    // The group count serves as the size hint for the new ACL.
    acl = acl_init(static_cast<int>(groups.size()));
    throw_if_true(acl == nullptr, "acl_init() failed.");
    for (std::string const& group : groups)
        AllowReadForGroup(group);
    // If a group throws before this point, acl is still held and the destructor frees it.
    throw_if_true(acl_set_file(path.c_str(), ACL_TYPE_EXTENDED, acl) != 0, "acl_set_file() failed.");
    acl_free(acl);
    acl = nullptr;
}

std::vector<std::string> ACLConfig::GroupsAllowedToRead() const
{
    std::vector<std::string> groups;
    std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree> const fileAcl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (fileAcl == nullptr)
        return groups;
    acl_entry_t entry = nullptr;
    // acl_get_entry returns 1 while entries remain, so the loop stops at the end of the list or on
    // an error.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(fileAcl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        if (std::optional<std::string> group = readingGroup(entry))
            groups.push_back(std::move(*group));
    }
    return groups;
}

void ACLConfig::AllowReadForGroup(std::string const& group)
{
    // Empty names are skipped, so a list of only empty names writes an empty ACL.
    if (group.empty())
        return;
    // errno is cleared so that an unknown group, which sets no errno, is not reported with an
    // earlier error number.
    errno = 0;
    struct group const* entry = ::getgrnam(zvLocalGroupName(group).c_str());
    throw_if_true(entry == nullptr, "group '" + group + "' not found - getgrnam() failed.");
    uuid_t uuid{};
    // The entry's qualifier is the group's UUID, not its gid.
    throw_if_true(mbr_gid_to_uuid(entry->gr_gid, uuid) != 0, "mbr_gid_to_uuid() failed for group '" + group + "'");
    acl_entry_t aclEntry = nullptr;
    // acl is passed by address because creating an entry may replace the ACL.
    throw_if_true(acl_create_entry(&acl, &aclEntry) != 0, "acl_create_entry() failed.");
    acl_permset_t permissions = nullptr;
    throw_if_true(acl_get_permset(aclEntry, &permissions) != 0, "acl_get_permset() failed.");
    throw_if_true(acl_add_perm(permissions, ACL_READ_DATA) != 0, "acl_add_perm() failed.");
    throw_if_true(acl_set_permset(aclEntry, permissions) != 0, "acl_set_permset() failed.");
    throw_if_true(acl_set_tag_type(aclEntry, ACL_EXTENDED_ALLOW) != 0, "acl_set_tag_type() failed.");
    throw_if_true(acl_set_qualifier(aclEntry, uuid) != 0, "acl_set_qualifier() failed.");
}

} // namespace VNTZVCoreMac
