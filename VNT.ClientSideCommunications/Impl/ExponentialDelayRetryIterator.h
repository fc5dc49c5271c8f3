#pragma once
// Delays that start at the initial delay and double after each failure up
// to the maximum, where they stay.
#include "IRetryDelayIterator.h"

namespace VNT::ClientCommunications {

class ExponentialDelayRetryIterator : public IRetryDelayIterator
{
public:
    ExponentialDelayRetryIterator(std::chrono::microseconds initialDelay, std::chrono::microseconds maxDelay);

    std::chrono::microseconds Next() override;
    void Reset() override;

private:
    std::chrono::microseconds m_initialDelay;
    std::chrono::microseconds m_maxDelay;
    std::chrono::microseconds m_currentDelay;
};

} // namespace VNT::ClientCommunications
