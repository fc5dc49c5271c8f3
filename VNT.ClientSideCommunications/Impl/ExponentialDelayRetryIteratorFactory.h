#pragma once
// Makes exponential delay iterators with one initial and one maximum delay
// (the library uses 1 s and 30 s).
#include "IRetryDelayIteratorFactory.h"

namespace VNT::ClientCommunications {

class ExponentialDelayRetryIteratorFactory : public IRetryDelayIteratorFactory
{
public:
    ExponentialDelayRetryIteratorFactory(std::chrono::microseconds initialDelay, std::chrono::microseconds maxDelay);

    std::unique_ptr<IRetryDelayIterator> create() override;

private:
    std::chrono::microseconds m_initialDelay;
    std::chrono::microseconds m_maxDelay;
};

} // namespace VNT::ClientCommunications
