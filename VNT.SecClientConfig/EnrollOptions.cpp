/*
 * Turns enroll-client's raw option text into typed values: a roles map parsed from JSON, a
 * root-owned access descriptor for the credentials file, and a sentence naming who can read those
 * credentials.
 */
#include "EnrollOptions.h"

#include "ObjectMapping.h"
#include "ZVGroups.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <grp.h>
#include <vector>

namespace SecClientConfig {

using VNT::ClientCommunications::FileAccessControl;

namespace {

constexpr char kEveryone[] = "zveveryone";
constexpr char kOwnerGroup[] = "admin";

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
    // The match ignores case but getgrnam looks up the name as typed; e.g. "ZVEveryone" with no
    // group of that exact name means everyone, and the list passed on is then empty.
    bool const everyone = lowered(groups) == kEveryone && ::getgrnam(groups.c_str()) == nullptr;
    return std::make_shared<FileAccessControl>("root", kOwnerGroup, lowered(groupRead) == "allow", everyone,
                                               everyone ? std::string() : groups);
}

std::string CredentialReaders(FileAccessControl const& access)
{
    constexpr char kRead[] = " may read its credentials";
    // The world-read bit 0004 wins over everything; the group bit 0040 adds the owner group under
    // this system's local name.
    if ((access.mode() & 0004) != 0)
        return std::string("every user") + kRead;
    std::vector<std::string> groups;
    if ((access.mode() & 0040) != 0)
        groups.push_back(zvLocalGroupName(kOwnerGroup));
    // A read group equal to a name already listed appears once.
    for (std::string const& group : access.readGroups())
        if (std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    if (groups.empty())
        return std::string("only root") + kRead;
    std::string names;
    for (std::string const& group : groups)
        names += (names.empty() ? "" : ", ") + group;
    return (groups.size() == 1 ? "root and the group " : "root and the groups ") + names + kRead;
}

} // namespace SecClientConfig
