#pragma once
// Makes failover gateways over a service finder. Each gateway gets its own
// executor, and with it its own failover state.
#include "IServiceGateway.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IServiceFinder;
class IServiceIteratePolicy;

class IServiceGatewayFactory : public Interface
{
public:
    // Under the factory's default policy.
    virtual std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder) = 0;
    virtual std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder,
                                                                std::shared_ptr<IServiceIteratePolicy> policy) = 0;
};

} // namespace VNT::ClientCommunications
