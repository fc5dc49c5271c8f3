/*
 * Forwards each start, write and end call from the blocking HTTP client's writer interface to the
 * borrowed writer, unchanged and in the same order.
 */
#include "SyncWriterAdapter.h"

namespace VNT::ClientCommunications::Private {

SyncWriterAdapter::SyncWriterAdapter(ISyncWriter* writer) : m_writer(writer) {}

void SyncWriterAdapter::StartData()
{
    m_writer->start();
}

void SyncWriterAdapter::WriteData(unsigned char const* data, unsigned long length)
{
    m_writer->write(data, length);
}

void SyncWriterAdapter::EndData()
{
    m_writer->end();
}

} // namespace VNT::ClientCommunications::Private
