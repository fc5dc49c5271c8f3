/*
 * Counts an answer body's bytes against a limit while passing them to the wrapped processor. Once
 * a chunk would pass the limit, it stops forwarding, skips EndData and cancels the linked token
 * that it hands to the client.
 */
#include "CappedBodyProcessor.h"

#include <utility>

namespace VNT::ClientCommunications {

// Linking the caller's token into m_stop means the one token given to the client fires for a
// caller cancel as well as for an overflow.
CappedBodyProcessor::CappedBodyProcessor(VNTZVCore::ZVSyncDataWriterIf& processor, std::size_t limit,
                                         VNT::Cancellation::Token const& callerToken, std::function<bool()> counted)
    : m_processor(processor), m_limit(limit), m_counted(std::move(counted)),
      m_stop(VNT::Cancellation::TokenSource::createLinkedTokenSource(callerToken, VNT::Cancellation::Token::none()))
{
}

void CappedBodyProcessor::StartData()
{
    m_received = 0;
    m_outgrown = false;
    m_counting = !m_counted || m_counted();
    m_processor.StartData();
}

void CappedBodyProcessor::WriteData(unsigned char const* data, unsigned long length)
{
    if (m_outgrown)
        return;
    // Comparing against limit minus received cannot wrap, because received stays at or below the
    // limit while counting. With limit 100 and 90 received, a 20-byte chunk trips the cap and none
    // of it is forwarded.
    if (m_counting && length > m_limit - m_received) {
        m_outgrown = true;
        m_stop.cancel();
        return;
    }
    m_received += length;
    m_processor.WriteData(data, length);
}

void CappedBodyProcessor::EndData()
{
    if (!m_outgrown)
        m_processor.EndData();
}

VNT::Cancellation::Token CappedBodyProcessor::token() const
{
    return m_stop.getToken();
}

} // namespace VNT::ClientCommunications
