#pragma once
// HTTP Basic with the client's id and secret, used only towards the
// authentication service to obtain tokens. Holds no mutable state.
#include "ClientCredentials.h"
#include "IAuthenticator.h"

namespace VNT::ClientCommunications {

class ClientAuthenticator : public IAuthenticator
{
public:
    explicit ClientAuthenticator(std::shared_ptr<IClientCredentials> credentials);

    // "Authorization" = "Basic " + Base64(id ":" secret), replacing any.
    void AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                           VNT::Cancellation::Token token) override;
    // Always false: there are no other credentials to try.
    bool AddFreshAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                VNT::Cancellation::Token token) override;

private:
    std::shared_ptr<IClientCredentials> m_credentials;
};

} // namespace VNT::ClientCommunications
