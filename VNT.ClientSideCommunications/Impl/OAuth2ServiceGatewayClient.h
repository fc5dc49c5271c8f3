#pragma once
// The client-credentials grant over a gateway to the authentication
// service, whose authenticator adds the client's Basic credentials. The
// service name travels percent-encoded, so no name can add or change a
// form field. Immutable: any thread.
#include "IOAuth2Client.h"
#include "IServiceGateway.h"
#include "IServiceRequestFactory.h"
#include "LibraryLogger.h"

namespace VNT::ClientCommunications {

class OAuth2ServiceGatewayClient : public IOAuth2Client
{
public:
    OAuth2ServiceGatewayClient(std::shared_ptr<IServiceGateway> gateway,
                               std::shared_ptr<IServiceRequestFactory> requestFactory, std::string tokenPath,
                               std::shared_ptr<VNT::LibraryLogger::ILogger> logger);

    // A redirect is a RedirectRefused: the request carried the client's
    // credentials and is not sent again elsewhere.
    OAuth2Token GetToken(std::string const& serviceName, std::shared_ptr<IRootRequestMetaData> meta,
                         VNT::Cancellation::Token token) override;

private:
    [[noreturn]] void throwRefusal(std::string const& serviceName, IServiceResponse& response, std::string const& body);

    std::shared_ptr<IServiceGateway> m_gateway;
    std::shared_ptr<IServiceRequestFactory> m_requestFactory;
    std::string m_tokenPath;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
};

} // namespace VNT::ClientCommunications
