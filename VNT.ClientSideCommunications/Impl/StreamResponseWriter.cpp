/*
 * Routes each body chunk by the client's status at that moment: above 299 it is appended to
 * m_errorBody, otherwise it goes to the caller's writer, and start and end reach the writer only
 * in that second case. The status is asked again on every call rather than stored.
 */
#include "StreamResponseWriter.h"

namespace VNT::ClientCommunications {

StreamResponseWriter::StreamResponseWriter(VNTZVCore::ZVKumiroSyncHttpClient& client, ISyncWriter& writer)
    : m_client(client), m_writer(writer)
{
}

void StreamResponseWriter::StartData()
{
    if (!HandlingErrorResponse())
        m_writer.start();
}

void StreamResponseWriter::WriteData(unsigned char const* data, unsigned long length)
{
    if (HandlingErrorResponse())
        m_errorBody.append(reinterpret_cast<char const*>(data), length);
    else
        m_writer.write(data, length);
}

void StreamResponseWriter::EndData()
{
    if (!HandlingErrorResponse())
        m_writer.end();
}

bool StreamResponseWriter::HandlingErrorResponse() const
{
    // Example: a 304 counts as an error and its body is kept, while a 204 goes to the writer.
    return m_client.GetResponseCode() > 299;
}

std::string StreamResponseWriter::getErrorBody() const
{
    return m_errorBody;
}

} // namespace VNT::ClientCommunications
