/*
 * Wraps each string or stream call in a ServiceCall that replays it on whatever one-endpoint
 * gateway an attempt is given. That call goes, inside a request execution delegate, to the
 * iterate-policy executor, which picks the endpoints and decides on retries. The executor's
 * response is then downcast to the kind the caller asked for.
 */
#include "ServiceGateway.h"

#include "RequestExecutionDelegate.h"

namespace VNT::ClientCommunications {

using VNT::Cancellation::Token;

ServiceGateway::ServiceGateway(std::shared_ptr<IServiceIteratePolicyExecutor> executor,
                               std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                               std::shared_ptr<IAuthenticator> authenticator)
    : m_executor(std::move(executor)), m_httpGatewayFactory(std::move(httpGatewayFactory)),
      m_authenticator(std::move(authenticator))
{
}

std::shared_ptr<IServiceGateway>
ServiceGateway::Create(std::shared_ptr<IServiceIteratePolicyExecutor> executor,
                       std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                       std::shared_ptr<IAuthenticator> authenticator)
{
    return std::make_shared<ServiceGateway>(std::move(executor), std::move(httpGatewayFactory),
                                            std::move(authenticator));
}

std::shared_ptr<IStringServiceResponse> ServiceGateway::CallForString(std::shared_ptr<IServiceRequest> request,
                                                                      Token token)
{
    // The lambda holds its own copy of the request pointer, so the request outlives this frame for
    // every attempt; each attempt uses the token it is handed, not the caller's.
    ServiceCall call = [request](std::shared_ptr<IServiceGateway> const& gateway, Token attemptToken) {
        return gateway->CallForString(request, std::move(attemptToken));
    };
    // dynamic_pointer_cast yields null instead of throwing when the executor returns a response of
    // another kind.
    return std::dynamic_pointer_cast<IStringServiceResponse>(ExecuteCallToService(request, token, std::move(call)));
}

std::shared_ptr<IStreamServiceResponse> ServiceGateway::CallForStream(std::shared_ptr<IServiceRequest> request,
                                                                      std::shared_ptr<ISyncWriter> writer, Token token)
{
    // The writer is captured as well, so every attempt writes into the same sink.
    ServiceCall call = [request, writer](std::shared_ptr<IServiceGateway> const& gateway, Token attemptToken) {
        return gateway->CallForStream(request, writer, std::move(attemptToken));
    };
    return std::dynamic_pointer_cast<IStreamServiceResponse>(ExecuteCallToService(request, token, std::move(call)));
}

std::shared_ptr<IServiceResponse> ServiceGateway::ExecuteCallToService(std::shared_ptr<IServiceRequest> const& request,
                                                                       Token token, ServiceCall call)
{
    // The executor links this token with the request's own deadline and token before any attempt
    // starts.
    return m_executor->Execute(request, std::move(token), GetExecutionDelegate(request, std::move(call)));
}

ExecutionDelegate ServiceGateway::GetExecutionDelegate(std::shared_ptr<IServiceRequest> request, ServiceCall call)
{
    // Each call builds a fresh delegate around the request, the shared HTTP gateway factory and
    // the authenticator.
    return RequestExecutionDelegate(std::move(request), m_httpGatewayFactory, m_authenticator, std::move(call));
}

} // namespace VNT::ClientCommunications
