#pragma once
// The failover gateway every caller gets: its executor picks the endpoint
// of each attempt, and a request execution delegate authenticates the
// request and sends it through a one-endpoint gateway. Fixed at
// construction: any number of calls at once.
#include "IAuthenticator.h"
#include "IHttpClientServiceGatewayFactory.h"
#include "IServiceGateway.h"
#include "IServiceIteratePolicyExecutor.h"

namespace VNT::ClientCommunications {

class ServiceGateway : public IServiceGateway
{
public:
    ServiceGateway(std::shared_ptr<IServiceIteratePolicyExecutor> executor,
                   std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                   std::shared_ptr<IAuthenticator> authenticator);
    static std::shared_ptr<IServiceGateway> Create(std::shared_ptr<IServiceIteratePolicyExecutor> executor,
                                                   std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                                                   std::shared_ptr<IAuthenticator> authenticator);

    // Empty when the answer is not of the kind asked for.
    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          VNT::Cancellation::Token token) override;
    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest> request,
                                                          std::shared_ptr<ISyncWriter> writer,
                                                          VNT::Cancellation::Token token) override;

    std::shared_ptr<IServiceResponse> ExecuteCallToService(std::shared_ptr<IServiceRequest> const& request,
                                                           VNT::Cancellation::Token token, ServiceCall call);
    ExecutionDelegate GetExecutionDelegate(std::shared_ptr<IServiceRequest> request, ServiceCall call);

private:
    std::shared_ptr<IServiceIteratePolicyExecutor> m_executor;
    std::shared_ptr<IHttpClientServiceGatewayFactory> m_httpGatewayFactory;
    std::shared_ptr<IAuthenticator> m_authenticator;
};

} // namespace VNT::ClientCommunications
