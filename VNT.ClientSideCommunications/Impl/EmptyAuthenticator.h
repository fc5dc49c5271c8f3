/*
 * Declares an authenticator whose operations leave the request untouched, for calls made without
 * credentials.
 */
#pragma once
// No authentication: the directory's unauthenticated calls.
#include "IAuthenticator.h"

namespace VNT::ClientCommunications {

class EmptyAuthenticator : public IAuthenticator
{
public:
    // Does nothing with the request, the service or the token.
    void AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                           VNT::Cancellation::Token token) override;
    // Always false.
    bool AddFreshAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                VNT::Cancellation::Token token) override;
};

} // namespace VNT::ClientCommunications
