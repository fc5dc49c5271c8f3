#pragma once
// Read rights for groups on one file through its extended ACL. On this
// platform the extended ACL is the file's POSIX access ACL (see
// ExtendedACL.h): apply it after the file's mode. Failures throw
// std::runtime_error with " errno=" and the number.
#include "ExtendedACL.h"

#include <string>
#include <vector>

namespace VNTZVCoreMac {

class ACLConfig
{
public:
    explicit ACLConfig(std::string filePath) : path(std::move(filePath)) {}
    ~ACLConfig();
    ACLConfig(ACLConfig const&) = delete;
    ACLConfig& operator=(ACLConfig const&) = delete;

    // Replaces the file's extended ACL by one that lets each listed group
    // read; an empty list with keepIfEmpty leaves it as it is, without
    // keepIfEmpty empties it.
    void AllowReadForGroups(std::vector<std::string> const& groups, bool keepIfEmpty);
    // Adds an entry letting the group read to the ACL being built; nothing
    // for an empty name.
    void AllowReadForGroup(std::string const& group);
    // The groups whose entries in the file's extended ACL let them read it,
    // by name (by number where the group has none); none when the file has
    // no such entry or its ACL cannot be read.
    std::vector<std::string> GroupsAllowedToRead() const;

    std::string path;
    acl_t acl = nullptr;
};

} // namespace VNTZVCoreMac
