/*
 * Runs one attempt of a gateway call on a chosen service. operator() authenticates the shared
 * request, scopes the destination fields onto it and sends it through a gateway made for that
 * service. AttemptRequest counts sends across every attempt of this delegate and scopes a number
 * and a new request id to each.
 */
#include "RequestExecutionDelegate.h"

#include "CorrelationHeaders.h"
#include "Guid.h"
#include "RootAttempt.h"
#include "ScopedNewHeader.h"

#include <utility>

namespace VNT::ClientCommunications {

namespace {

bool refusesCredentials(IServiceResponse& response)
{
    int const status = response.getHttpStatus();
    // Only these two statuses lead to asking for fresh credentials; any other answer is returned
    // as it is.
    return status == 401 || status == 403;
}

} // namespace

RequestExecutionDelegate::RequestExecutionDelegate(std::shared_ptr<IServiceRequest> request,
                                                   std::shared_ptr<IHttpClientServiceGatewayFactory> httpGatewayFactory,
                                                   std::shared_ptr<IAuthenticator> authenticator, ServiceCall call)
    : m_request(std::move(request)), m_httpGatewayFactory(std::move(httpGatewayFactory)),
      m_authenticator(std::move(authenticator)), m_call(std::move(call))
{
}

// The authentication stays on the request after the attempt; the next
// attempt's authenticator call replaces it.
std::shared_ptr<IServiceResponse> RequestExecutionDelegate::operator()(std::shared_ptr<IService> const& service,
                                                                       bool isLocalDc,
                                                                       VNT::Cancellation::Token const& token)
{
    m_authenticator->AddAuthentication(m_request, service, token);
    ScopedNewHeader const id(m_request, CorrelationHeaders::kDestinationServiceId, service->getId());
    ScopedNewHeader const name(m_request, CorrelationHeaders::kDestinationServiceName, service->getName());
    ScopedNewHeader const space(m_request, CorrelationHeaders::kDestinationServiceNamespace, service->getNamespace());
    ScopedNewHeader const local(m_request, CorrelationHeaders::kDestinationServiceIsLocalDc,
                                isLocalDc ? "true" : "false");
    // One gateway serves both sends, so the resend after fresh credentials goes to the same
    // service.
    auto const gateway = m_httpGatewayFactory->Create(service);
    auto response = AttemptRequest(gateway, token);
    // A null response is returned without a resend. The second send happens only when
    // AddFreshAuthentication returns true, and its answer is returned even if it is another 401 or
    // 403.
    if (response && refusesCredentials(*response) && m_authenticator->AddFreshAuthentication(m_request, service, token))
        response = AttemptRequest(gateway, token);
    return response;
}

// The guards end in reverse order: "SF-Request-Id" is removed first.
std::shared_ptr<IServiceResponse> RequestExecutionDelegate::AttemptRequest(std::shared_ptr<IServiceGateway> gateway,
                                                                           VNT::Cancellation::Token token)
{
    // The count runs across services, so the fourth send of a call is given attempt number 4 even
    // when it is the first send on this service.
    ++m_attempts;
    RootAttempt const attempt(m_request, m_attempts);
    ScopedNewHeader const requestId(m_request, CorrelationHeaders::kRequestId, VNT::Guid::generate());
    return m_call(std::move(gateway), std::move(token));
}

} // namespace VNT::ClientCommunications
