/*
 * Shows a body source to the gateway library as a reader. The total size comes once from the
 * rewind in the constructor; reset rewinds again.
 */
#include "ZVToGatewaySyncAdapters.h"

ZVToGatewaySyncReaderAdapter::ZVToGatewaySyncReaderAdapter(ZVSyncDataReaderIf& source)
    : m_source(source), m_total(source.ResetDataReader())
{
}

void ZVToGatewaySyncReaderAdapter::reset()
{
    m_source.ResetDataReader();
}

bool ZVToGatewaySyncReaderAdapter::sizeIsKnown()
{
    return !m_source.hasData() || m_total != 0;
}

unsigned long ZVToGatewaySyncReaderAdapter::read(unsigned char* buffer, unsigned long length)
{
    unsigned long delivered = length;
    // A false ReadData reports 0 bytes read.
    return m_source.ReadData(buffer, delivered) ? delivered : 0;
}
