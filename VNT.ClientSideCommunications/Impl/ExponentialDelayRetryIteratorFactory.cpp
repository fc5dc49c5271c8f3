/*
 * Hands out a fresh exponential delay iterator on each create, each starting at the initial delay,
 * so separate users never share or reset one another's delay sequence.
 */
#include "ExponentialDelayRetryIteratorFactory.h"

#include "ExponentialDelayRetryIterator.h"

namespace VNT::ClientCommunications {

ExponentialDelayRetryIteratorFactory::ExponentialDelayRetryIteratorFactory(std::chrono::microseconds initialDelay,
                                                                           std::chrono::microseconds maxDelay)
    : m_initialDelay(initialDelay), m_maxDelay(maxDelay)
{
}

std::unique_ptr<IRetryDelayIterator> ExponentialDelayRetryIteratorFactory::create()
{
    return std::make_unique<ExponentialDelayRetryIterator>(m_initialDelay, m_maxDelay);
}

} // namespace VNT::ClientCommunications
