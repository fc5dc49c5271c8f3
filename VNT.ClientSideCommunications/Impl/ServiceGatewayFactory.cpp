/*
 * Keeps one HTTP gateway factory, authenticator and default policy. For each finder it asks the
 * chosen policy for a new executor over that finder and wraps the executor in a ServiceGateway.
 */
#include "ServiceGatewayFactory.h"

#include "ServiceGateway.h"

namespace VNT::ClientCommunications {

ServiceGatewayFactory::ServiceGatewayFactory(std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                                             std::shared_ptr<IAuthenticator> authenticator,
                                             std::shared_ptr<IServiceIteratePolicy> defaultPolicy)
    : m_httpGatewayFactory(std::move(httpGatewayFactory)), m_authenticator(std::move(authenticator)),
      m_defaultPolicy(std::move(defaultPolicy))
{
}

std::shared_ptr<IServiceGatewayFactory>
ServiceGatewayFactory::Create(std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                              std::shared_ptr<IAuthenticator> authenticator,
                              std::shared_ptr<IServiceIteratePolicy> defaultPolicy)
{
    return std::make_shared<ServiceGatewayFactory>(std::move(httpGatewayFactory), std::move(authenticator),
                                                   std::move(defaultPolicy));
}

std::shared_ptr<IServiceGateway> ServiceGatewayFactory::MakeServiceGateway(std::shared_ptr<IServiceFinder> finder)
{
    // The one-argument form is the two-argument form with the default policy.
    return MakeServiceGateway(std::move(finder), m_defaultPolicy);
}

std::shared_ptr<IServiceGateway>
ServiceGatewayFactory::MakeServiceGateway(std::shared_ptr<IServiceFinder> finder,
                                          std::shared_ptr<IServiceIteratePolicy> policy)
{
    // policy is dereferenced at once, so it must not be null. Each call makes a new executor, so
    // two gateways over the same finder keep separate failover state.
    return ServiceGateway::Create(policy->MakeExecutor(std::move(finder)), m_httpGatewayFactory, m_authenticator);
}

} // namespace VNT::ClientCommunications
