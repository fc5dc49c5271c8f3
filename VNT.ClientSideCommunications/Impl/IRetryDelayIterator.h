#pragma once
// The delays between attempts on a failing service. Used by one owner at a
// time; no lock.
#include "Interface.h"

#include <chrono>

namespace VNT::ClientCommunications {

class IRetryDelayIterator : public Interface
{
public:
    // The delay to apply after the latest failure; each call moves on.
    virtual std::chrono::microseconds Next() = 0;
    // Back to the first delay.
    virtual void Reset() = 0;
};

} // namespace VNT::ClientCommunications
