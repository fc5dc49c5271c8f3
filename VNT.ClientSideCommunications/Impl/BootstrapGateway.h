#pragma once
// The small stack of the bootstrap configuration: requests with nothing but
// their contract version (the machine has no identity yet), and a gateway
// that adds a security framework user's Basic credentials to each call.
#include "IServiceGateway.h"
#include "IServiceRequestFactory.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class BootstrapServiceRequestFactory : public IServiceRequestFactory
{
public:
    std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                            std::string const& contractVersion) override;
    // The metadata is ignored: no datacenter, client or correlation fields.
    std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                            std::string const& contractVersion,
                                            std::shared_ptr<IRootRequestMetaData> rootMetaData) override;
};

class AuthenticatingServiceGateway : public IServiceGateway
{
public:
    AuthenticatingServiceGateway(std::string userName, std::string password, std::shared_ptr<IServiceGateway> inner);

    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          VNT::Cancellation::Token token) override;
    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest> request,
                                                          std::shared_ptr<ISyncWriter> writer,
                                                          VNT::Cancellation::Token token) override;
    void AddAuthentication(IServiceRequest& request) const;

private:
    std::string m_userName;
    std::string m_password;
    std::shared_ptr<IServiceGateway> m_inner;
};

} // namespace VNT::ClientCommunications
