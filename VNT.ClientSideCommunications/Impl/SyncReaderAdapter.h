#pragma once
// Lets the blocking HTTP client read a request body from a caller's
// reader, which is borrowed and must outlive the adapter.
#include "ISyncReader.h"
#include "VNTZVKumiroSyncHttpClient.h"

namespace VNTCommunications::Private {

class SyncReaderAdapter : public VNTZVCore::ZVSyncDataReaderIf
{
public:
    explicit SyncReaderAdapter(VNT::ClientCommunications::ISyncReader* reader);

    // True when the size is unknown or not zero.
    bool hasData() const override;
    // The size when known, else 0 (the body then goes chunked).
    unsigned long ResetDataReader() override;
    bool ReadData(unsigned char* buffer, unsigned long& length) override;

private:
    VNT::ClientCommunications::ISyncReader* m_reader;
};

} // namespace VNTCommunications::Private
