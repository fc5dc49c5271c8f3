#pragma once
// Makes one-endpoint gateways that send straight to one service over the
// factory's shared keep-alive pool. Any thread.
#include "IService.h"
#include "IServiceGateway.h"

#include <memory>

namespace VNT::ClientCommunications {

class IHttpClientServiceGatewayFactory
{
public:
    virtual std::shared_ptr<IServiceGateway> Create(std::shared_ptr<IService> service) = 0;
    virtual ~IHttpClientServiceGatewayFactory() = default;
};

} // namespace VNT::ClientCommunications
