#pragma once
// Stamps every request with the client's datacenter, id and name and with
// root correlation fields. Immutable: any thread.
#include "IServiceRequestFactory.h"

namespace VNT::ClientCommunications {

class ServiceRequestFactory : public IServiceRequestFactory
{
public:
    ServiceRequestFactory(std::string clientId, std::string clientName, std::string datacenterId);

    static std::shared_ptr<IServiceRequestFactory>
    CreateInstance(std::string const& clientId, std::string const& clientName, std::string const& datacenterId);

    std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                            std::string const& contractVersion) override;
    // rootMetaData is completed with the defaults it lacks, never changed.
    std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                            std::string const& contractVersion,
                                            std::shared_ptr<IRootRequestMetaData> rootMetaData) override;

private:
    std::string m_clientId;
    std::string m_clientName;
    std::string m_datacenterId;
};

} // namespace VNT::ClientCommunications
