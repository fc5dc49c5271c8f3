#pragma once
// Lets the blocking HTTP client hand an answer's body to a caller's writer,
// which is borrowed and must outlive the adapter.
#include "ISyncWriter.h"
#include "VNTZVKumiroSyncHttpClient.h"

namespace VNT::ClientCommunications::Private {

class SyncWriterAdapter : public VNTZVCore::ZVSyncDataWriterIf
{
public:
    explicit SyncWriterAdapter(ISyncWriter* writer);

    void StartData() override;
    void WriteData(unsigned char const* data, unsigned long length) override;
    void EndData() override;

private:
    ISyncWriter* m_writer;
};

} // namespace VNT::ClientCommunications::Private
