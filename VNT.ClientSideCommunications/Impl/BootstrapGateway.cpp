/*
 * Two wrappers for bootstrap calls: the factory builds plain ServiceRequests and drops any root
 * metadata, and the authenticating gateway puts a Basic Authorization header on each request
 * before passing it and its token to the inner gateway, returning whatever that returns.
 */
#include "BootstrapGateway.h"
#include "Base64.h"
#include "ServiceRequest.h"

namespace VNT::ClientCommunications {

std::shared_ptr<IServiceRequest> BootstrapServiceRequestFactory::Create(std::string const& verb,
                                                                        std::string const& relativeUrl,
                                                                        std::string const& contractVersion)
{
    return ServiceRequest::Create(verb, relativeUrl, contractVersion);
}

std::shared_ptr<IServiceRequest> BootstrapServiceRequestFactory::Create(std::string const& verb,
                                                                        std::string const& relativeUrl,
                                                                        std::string const& contractVersion,
                                                                        std::shared_ptr<IRootRequestMetaData>)
{
    // Delegates to the three-argument overload, so both paths create identical requests.
    return Create(verb, relativeUrl, contractVersion);
}

AuthenticatingServiceGateway::AuthenticatingServiceGateway(std::string userName, std::string password,
                                                           std::shared_ptr<IServiceGateway> inner)
    : m_userName(std::move(userName)), m_password(std::move(password)), m_inner(std::move(inner))
{
}

std::shared_ptr<IStringServiceResponse>
AuthenticatingServiceGateway::CallForString(std::shared_ptr<IServiceRequest> request, VNT::Cancellation::Token token)
{
    // The header goes onto the caller's own request object before the inner gateway sees it.
    AddAuthentication(*request);
    return m_inner->CallForString(std::move(request), std::move(token));
}

std::shared_ptr<IStreamServiceResponse>
AuthenticatingServiceGateway::CallForStream(std::shared_ptr<IServiceRequest> request,
                                            std::shared_ptr<ISyncWriter> writer, VNT::Cancellation::Token token)
{
    AddAuthentication(*request);
    return m_inner->CallForStream(std::move(request), std::move(writer), std::move(token));
}

void AuthenticatingServiceGateway::AddAuthentication(IServiceRequest& request) const
{
    // The user name and password are joined with a colon and Base64-encoded; for example, user a
    // and password b give "Basic YTpi".
    request.addHeader("Authorization", "Basic " + VNT::Base64::encode(m_userName + ":" + m_password));
}

} // namespace VNT::ClientCommunications
