/*
 * Turns only the exact name "admin" into "sudo" and passes every other name through.
 */
#include "ZVGroups.h"

#include <grp.h>

namespace {

constexpr char kProductAdminGroup[] = "admin";
constexpr char kLocalAdminGroup[] = "sudo";

} // namespace

std::string zvLocalGroupName(std::string const& productGroup)
{
    return productGroup == kProductAdminGroup ? kLocalAdminGroup : productGroup;
}

bool zvGroupHasMembers(std::string const& localGroup)
{
    group const* const entry = ::getgrnam(localGroup.c_str());
    // Needs at least one name in the entry's member list.
    return entry != nullptr && entry->gr_mem != nullptr && entry->gr_mem[0] != nullptr;
}
