/*
 * Puts HTTP Basic credentials, built from the client's id and secret, on each request sent to the
 * authentication service, and never offers a second set.
 */
#include "ClientAuthenticator.h"

#include "Base64.h"
#include "CorrelationHeaders.h"

#include <utility>

namespace VNT::ClientCommunications {

ClientAuthenticator::ClientAuthenticator(std::shared_ptr<IClientCredentials> credentials)
    : m_credentials(std::move(credentials))
{
}

void ClientAuthenticator::AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService>,
                                            VNT::Cancellation::Token)
{
    // Id and secret are read on every call and nothing is kept here. Id "a" and secret "b" are
    // joined as "a:b" before encoding.
    std::string const pair = m_credentials->getId() + ":" + m_credentials->getSecret();
    request->addHeader(CorrelationHeaders::kAuthorization, "Basic " + VNT::Base64::encode(pair));
}

bool ClientAuthenticator::AddFreshAuthentication(std::shared_ptr<IServiceRequest>, std::shared_ptr<IService>,
                                                 VNT::Cancellation::Token)
{
    // The service and the token are ignored, and the request is left unchanged.
    return false;
}

} // namespace VNT::ClientCommunications
