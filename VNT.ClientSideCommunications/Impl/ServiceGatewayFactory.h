#pragma once
// Makes failover gateways: each gets its own executor from the policy, and
// with it its own failover state; all share the HTTP gateway factory (and
// its connection pool) and the authenticator. Immutable: any thread.
#include "IAuthenticator.h"
#include "IHttpClientServiceGatewayFactory.h"
#include "IServiceGatewayFactory.h"
#include "IServiceIteratePolicy.h"

namespace VNT::ClientCommunications {

class ServiceGatewayFactory : public IServiceGatewayFactory
{
public:
    ServiceGatewayFactory(std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                          std::shared_ptr<IAuthenticator> authenticator,
                          std::shared_ptr<IServiceIteratePolicy> defaultPolicy);
    static std::shared_ptr<IServiceGatewayFactory>
    Create(std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
           std::shared_ptr<IAuthenticator> authenticator, std::shared_ptr<IServiceIteratePolicy> defaultPolicy);

    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder) override;
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder,
                                                        std::shared_ptr<IServiceIteratePolicy> policy) override;

private:
    std::shared_ptr<IHttpClientServiceGatewayFactory> m_httpGatewayFactory;
    std::shared_ptr<IAuthenticator> m_authenticator;
    std::shared_ptr<IServiceIteratePolicy> m_defaultPolicy;
};

} // namespace VNT::ClientCommunications
