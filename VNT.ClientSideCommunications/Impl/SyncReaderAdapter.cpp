/*
 * Turns the blocking HTTP client's reader calls into ISyncReader calls on a borrowed pointer and
 * holds no state of its own.
 */
#include "SyncReaderAdapter.h"

namespace VNTCommunications::Private {

SyncReaderAdapter::SyncReaderAdapter(VNT::ClientCommunications::ISyncReader* reader) : m_reader(reader) {}

bool SyncReaderAdapter::hasData() const
{
    // An unknown size counts as data, since the reader may still yield bytes.
    return !m_reader->sizeIsKnown() || m_reader->size() != 0;
}

unsigned long SyncReaderAdapter::ResetDataReader()
{
    m_reader->reset();
    // Rewinds first, so the body is read again from its start.
    return m_reader->sizeIsKnown() ? m_reader->size() : 0;
}

bool SyncReaderAdapter::ReadData(unsigned char* buffer, unsigned long& length)
{
    // On entry length is the buffer's size and on return the bytes read; 0 ends the body.
    length = m_reader->read(buffer, length);
    return length != 0;
}

} // namespace VNTCommunications::Private
