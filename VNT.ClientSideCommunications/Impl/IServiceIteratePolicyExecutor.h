#pragma once
// Carries out every call of one gateway: asks the call's candidate finder
// for the next endpoint, lets the attempt send there and decides from the
// answer whether the call is done. Shared by all calls of the gateway:
// any thread.
#include "IServiceGateway.h"
#include "IServiceRequest.h"
#include "IServiceResponse.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IServiceIteratePolicyExecutor : public Interface
{
public:
    // Returns the final answer, or the last answer when every attempt got
    // a status worth retrying; throws CommunicationsError or the token's
    // cancellation exception when no attempt got an answer.
    virtual std::shared_ptr<IServiceResponse> Execute(std::shared_ptr<IServiceRequest> request,
                                                      VNT::Cancellation::Token token, ExecutionDelegate attempt) = 0;
};

} // namespace VNT::ClientCommunications
