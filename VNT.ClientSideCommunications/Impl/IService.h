#pragma once
// One service as discovery names it. Immutable once made: any thread.
#include "Interface.h"

#include <map>
#include <string>

namespace VNT::ClientCommunications {

class IService : public Interface
{
public:
    virtual std::string getEndpointUri() const = 0;
    // Empty when none is registered.
    virtual std::string getEndpointCertificate() const = 0;
    virtual std::string getId() const = 0;
    virtual std::string getHostname() const = 0;
    virtual std::string getNamespace() const = 0;
    virtual std::string getName() const = 0;
    virtual std::map<std::string, std::string> getProperties() const = 0;
    // Id, endpoint, hostname, name and namespace; not the certificate or
    // the properties.
    virtual bool operator==(IService const& other) const = 0;
};

} // namespace VNT::ClientCommunications
