#include "ExponentialDelayRetryIterator.h"

namespace VNT::ClientCommunications {

ExponentialDelayRetryIterator::ExponentialDelayRetryIterator(std::chrono::microseconds initialDelay,
                                                             std::chrono::microseconds maxDelay)
    : m_initialDelay(initialDelay), m_maxDelay(maxDelay), m_currentDelay(initialDelay)
{
}

std::chrono::microseconds ExponentialDelayRetryIterator::Next()
{
    std::chrono::microseconds const delay = m_currentDelay;
    // Halving the maximum instead of doubling the delay keeps the step
    // from overflowing whatever maximum the caller chose.
    if (m_currentDelay < m_maxDelay)
        m_currentDelay = m_currentDelay > m_maxDelay / 2 ? m_maxDelay : 2 * m_currentDelay;
    return delay;
}

void ExponentialDelayRetryIterator::Reset()
{
    m_currentDelay = m_initialDelay;
}

} // namespace VNT::ClientCommunications
