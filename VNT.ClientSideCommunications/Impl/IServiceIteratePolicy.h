#pragma once
// Decides which endpoint a gateway's calls try next. Each executor it
// makes carries its own shared failover state. Immutable: any thread.
#include "IServiceFinder.h"
#include "IServiceIteratePolicyExecutor.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IServiceIteratePolicy : public Interface
{
public:
    virtual std::shared_ptr<IServiceIteratePolicyExecutor> MakeExecutor(std::shared_ptr<IServiceFinder> finder) = 0;
};

} // namespace VNT::ClientCommunications
