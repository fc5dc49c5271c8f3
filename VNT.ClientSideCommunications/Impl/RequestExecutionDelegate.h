#pragma once
// One gateway call's attempts on the services the executor picks: each
// attempt authenticates the request, marks it with the destination (scoped
// to the attempt), sends it through a one-endpoint gateway and, after a 401
// or 403, sends it once more when the authenticator has fresh credentials.
// Each send carries its own "SF-Request-Id" and attempt number unless the
// request already holds one; every scoped field is gone when an attempt
// returns or throws. Runs on its call's thread; no lock.
#include "IAuthenticator.h"
#include "IHttpClientServiceGatewayFactory.h"
#include "IServiceGateway.h"

#include <memory>

namespace VNT::ClientCommunications {

class RequestExecutionDelegate
{
public:
    RequestExecutionDelegate(std::shared_ptr<IServiceRequest> request,
                             std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                             std::shared_ptr<IAuthenticator> authenticator, ServiceCall call);

    std::shared_ptr<IServiceResponse> operator()(std::shared_ptr<IService> const& service, bool isLocalDc,
                                                 VNT::Cancellation::Token const& token);
    std::shared_ptr<IServiceResponse> AttemptRequest(std::shared_ptr<IServiceGateway> gateway,
                                                     VNT::Cancellation::Token token);

private:
    std::shared_ptr<IServiceRequest> m_request;
    std::shared_ptr<IHttpClientServiceGatewayFactory> m_httpGatewayFactory;
    std::shared_ptr<IAuthenticator> m_authenticator;
    ServiceCall m_call;
    // Wide enough that no number of attempts wraps it.
    unsigned long m_attempts = 0;
};

} // namespace VNT::ClientCommunications
