#pragma once
// "aa": the security framework's authentication service, which issues and signs bearer tokens.
//
// The certificates of the authentication service's signing keys, as the
// directory lists them, so that a program can check what that service
// signed.
#include "Interface.h"

#include <list>
#include <string>

namespace VNT::ClientCommunications {

class IAaSigningCertificateFinder : public Interface
{
public:
    // One value per instance that lists one, local instances first; the
    // finder's exceptions pass through.
    virtual std::list<std::string> GetAaSigningCertificates() = 0;
};

} // namespace VNT::ClientCommunications
