#pragma once
// Adds to a request the authentication its service needs. Shared by every
// call of a gateway: implementations with state lock it themselves.
#include "Cancellation.h"
#include "IService.h"
#include "IServiceRequest.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IAuthenticator : public Interface
{
public:
    virtual void AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                   VNT::Cancellation::Token token) = 0;
    // After a 401 or 403: true when the request now carries other
    // credentials worth one more attempt.
    virtual bool AddFreshAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                        VNT::Cancellation::Token token) = 0;
};

} // namespace VNT::ClientCommunications
