#pragma once
// The bootstrap configuration of the security root: what the client
// library needs before it can find any service (the bootstrap URL with the
// certificate it presents, and this machine's datacenter), made from no
// more than that URL and a security framework user's name and password.
#include "Interface.h"
#include "ObjectMapping.h"

#include <string>
#include <vector>

namespace VNT::ClientCommunications {

// One entry of the datacenter list; a missing field reads as empty text.
struct Datacenter : VNT::ObjectMapping::ObjectIf
{
    std::string id;
    bool idPresent = false;
    std::string name;
    bool namePresent = false;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

class IClientConfig : public Interface
{
public:
    // Over https, the certificate the server shows (the Base64 of its DER
    // form), fetched by the first call that needs it and kept: every later
    // request is pinned to it, and it is the one saved. Fetching it sends
    // nothing of the credentials, so a caller can have it checked before
    // anything else is called. Empty over http; throws as getDatacenters
    // does when the server shows none.
    virtual std::string getBootstrapCertificate() = 0;
    // In the order the service lists them.
    virtual std::vector<Datacenter> getDatacenters() = 0;
    virtual void setDatacenterId(std::string const& id) = 0;
    virtual void setDatacenterName(std::string const& name) = 0;
    // Checks the chosen datacenter against the list and writes the two
    // bootstrap files; nothing is written when it is not listed.
    virtual void validateAndSaveConfiguration() = 0;
};

} // namespace VNT::ClientCommunications
