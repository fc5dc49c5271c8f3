#pragma once
// Makes the two iterate policies over the library's failed-service registry.
#include "IServiceIteratePolicy.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IServiceIteratePolicyFactory : public Interface
{
public:
    virtual std::shared_ptr<IServiceIteratePolicy> MakeIndefinitelyStickyServicePolicy() = 0;
    virtual std::shared_ptr<IServiceIteratePolicy> MakeIterateServiceAfterMaxFailuresPolicy(int maxFailures) = 0;
};

} // namespace VNT::ClientCommunications
