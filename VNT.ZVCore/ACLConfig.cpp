#include "ACLConfig.h"
#include "ZVGroups.h"
#include "ZVMacHelpers.h"

#include <grp.h>

namespace VNTZVCoreMac {

ACLConfig::~ACLConfig()
{
    if (acl != nullptr)
        acl_free(acl);
}

void ACLConfig::AllowReadForGroups(std::vector<std::string> const& groups, bool keepIfEmpty)
{
    if (groups.empty() && keepIfEmpty)
        return;
    if (acl != nullptr)
        acl_free(acl);
    acl = acl_init(static_cast<int>(groups.size()));
    throw_if_true(acl == nullptr, "acl_init() failed.");
    for (std::string const& group : groups)
        AllowReadForGroup(group);
    throw_if_true(acl_set_file(path.c_str(), ACL_TYPE_EXTENDED, acl) != 0, "acl_set_file() failed.");
    acl_free(acl);
    acl = nullptr;
}

void ACLConfig::AllowReadForGroup(std::string const& group)
{
    if (group.empty())
        return;
    errno = 0;
    struct group const* entry = ::getgrnam(zvLocalGroupName(group).c_str());
    throw_if_true(entry == nullptr, "group '" + group + "' not found - getgrnam() failed.");
    uuid_t uuid{};
    throw_if_true(mbr_gid_to_uuid(entry->gr_gid, uuid) != 0, "mbr_gid_to_uuid() failed for group '" + group + "'");
    acl_entry_t aclEntry = nullptr;
    throw_if_true(acl_create_entry(&acl, &aclEntry) != 0, "acl_create_entry() failed.");
    acl_permset_t permissions = nullptr;
    throw_if_true(acl_get_permset(aclEntry, &permissions) != 0, "acl_get_permset() failed.");
    throw_if_true(acl_add_perm(permissions, ACL_READ_DATA) != 0, "acl_add_perm() failed.");
    throw_if_true(acl_set_permset(aclEntry, permissions) != 0, "acl_set_permset() failed.");
    throw_if_true(acl_set_tag_type(aclEntry, ACL_EXTENDED_ALLOW) != 0, "acl_set_tag_type() failed.");
    throw_if_true(acl_set_qualifier(aclEntry, uuid) != 0, "acl_set_qualifier() failed.");
}

} // namespace VNTZVCoreMac
