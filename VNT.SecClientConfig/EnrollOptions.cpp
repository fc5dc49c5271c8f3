#include "EnrollOptions.h"

#include "ObjectMapping.h"
#include "ZVStringConv.h"

#include <grp.h>

namespace SecClientConfig {

using VNT::ClientCommunications::FileAccessControl;

namespace {

constexpr char kEveryone[] = "zveveryone";

std::string lowered(std::string text)
{
    ToLower(text);
    return text;
}

} // namespace

RolesPerService ParseRolesPerService(std::string const& json)
{
    RolesPerService roles;
    VNT::ObjectMapping::DeserializeFromJSON(roles, json);
    return roles;
}

std::shared_ptr<FileAccessControl> CredentialsAccess(std::string const& groupRead, std::string const& groups)
{
    bool const everyone = lowered(groups) == kEveryone && ::getgrnam(groups.c_str()) == nullptr;
    return std::make_shared<FileAccessControl>("root", "admin", lowered(groupRead) == "allow", everyone,
                                               everyone ? std::string() : groups);
}

} // namespace SecClientConfig
