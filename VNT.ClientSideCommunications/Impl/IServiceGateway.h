#pragma once
// A service gateway: the road of a call to a server through the security framework rather than over Kumiro.
//
// What a caller talks to: it sends a request to a service that can answer
// it and returns the answer, whatever its status. Transport failures are
// exceptions (CommunicationsError, the token's cancellation or time-out,
// std::runtime_error). Any number of threads may call one gateway.
#include "Cancellation.h"
#include "IService.h"
#include "IServiceRequest.h"
#include "IStreamServiceResponse.h"
#include "IStringServiceResponse.h"
#include "ISyncWriter.h"
#include "Interface.h"

#include <functional>
#include <memory>

namespace VNT::ClientCommunications {

class IServiceGateway : public Interface
{
public:
    virtual std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                                  VNT::Cancellation::Token token) = 0;
    // A 2xx body goes to writer; any other is the response's error body.
    virtual std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest> request,
                                                                  std::shared_ptr<ISyncWriter> writer,
                                                                  VNT::Cancellation::Token token) = 0;
};

// One send of a request through the gateway given.
using ServiceCall = std::function<std::shared_ptr<IServiceResponse>(std::shared_ptr<IServiceGateway> gateway,
                                                                    VNT::Cancellation::Token token)>;
// One attempt of a call on a chosen service; isLocalDc: the service is in
// the caller's datacenter.
using ExecutionDelegate = std::function<std::shared_ptr<IServiceResponse>(
    std::shared_ptr<IService> service, bool isLocalDc, VNT::Cancellation::Token token)>;

} // namespace VNT::ClientCommunications
