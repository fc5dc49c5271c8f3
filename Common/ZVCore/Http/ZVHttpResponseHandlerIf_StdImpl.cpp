/*
 * Gathers a streamed answer into m_body: Start records the status and empties the buffer, each
 * Chunk appends its bytes, and Finish hands the status and the whole body to the subclass's
 * HandleResponse. Start and every Chunk ask the connection for the next piece before returning, so
 * the subclass never takes part in the streaming.
 */
#include "ZVHttpResponseHandlerIf_StdImpl.h"

#include "ZVResultCodes.h"
#include "ZVWireText.h"

#include <cstring>

ZVHttpResponseHandlerIf_StdImpl::ZVHttpResponseHandlerIf_StdImpl() : m_body(4096, 16UL * 1024 * 1024) {}

long ZVHttpResponseHandlerIf_StdImpl::StartHandlingChunkedResponse(unsigned long status, unsigned long)
{
    if (m_connection == nullptr)
        return eRC_NotInitialized;
    m_status = status;
    int const result = m_body.SetLength(0);
    if (result != eRC_Success)
        return result;
    m_connection->ReadyForNextChunk();
    return eRC_Success;
}

long ZVHttpResponseHandlerIf_StdImpl::HandleResponseChunk(unsigned long length, void* data)
{
    if (m_connection == nullptr)
        return eRC_NotInitialized;
    unsigned long const held = m_body.length();
    // Written as a subtraction so held plus length cannot wrap; with held already at the limit,
    // any non-zero piece fails.
    if (length > kZVMaxHttpBodyBytes - held)
        return eRC_OutOfMemory;
    int const result = m_body.SetLength(held + length);
    if (result != eRC_Success)
        return result;
    // An empty piece only resizes to the same length and still asks for the next one.
    if (length != 0)
        std::memcpy(m_body.data() + held, data, length);
    m_connection->ReadyForNextChunk();
    return eRC_Success;
}

long ZVHttpResponseHandlerIf_StdImpl::FinishHandlingChunkedResponse()
{
    if (m_connection == nullptr)
        return eRC_NotInitialized;
    // The status is the one Start recorded; the body stays in m_body, so its bytes are valid only
    // during this call.
    return HandleResponse(m_status, m_body.data(), m_body.length());
}
