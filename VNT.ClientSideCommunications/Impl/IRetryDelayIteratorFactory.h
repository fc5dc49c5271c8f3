#pragma once
// Makes delay iterators, one per failing service. Immutable: any thread.
#include "IRetryDelayIterator.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IRetryDelayIteratorFactory : public Interface
{
public:
    // A new iterator at its first delay.
    virtual std::unique_ptr<IRetryDelayIterator> create() = 0;
};

} // namespace VNT::ClientCommunications
