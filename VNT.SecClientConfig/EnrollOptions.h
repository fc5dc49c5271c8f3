#pragma once
// What enroll-client makes of its "-rps", "-gread" and "-groups" values,
// which an administrator types and a script may pass on unchecked, and how
// it tells who may read the credentials it made.
#include "FileAccessControl.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace SecClientConfig {

using RolesPerService = std::map<std::string, std::list<std::string>>;

// A JSON array of [service name, [role, ...]] pairs; a text that is no
// such array throws std::runtime_error.
RolesPerService ParseRolesPerService(std::string const& json);

// Owner root and group admin; the group reads with "allow" in any case;
// everyone reads when the list is the word "zveveryone" in any case and no
// real group has that name (a real one stays a group).
std::shared_ptr<VNT::ClientCommunications::FileAccessControl> CredentialsAccess(std::string const& groupRead,
                                                                                std::string const& groups);

// Who may read credentials under that access, in words, with this system's
// group names: "only root may read its credentials", "root and the group
// zvprinters may read its credentials", "every user may read ...".
std::string CredentialReaders(VNT::ClientCommunications::FileAccessControl const& access);

} // namespace SecClientConfig
