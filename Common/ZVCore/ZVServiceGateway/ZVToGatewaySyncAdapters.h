#pragma once
// The request client's body source and sink seen as the client library's
// reader and writer. Both borrow what they wrap: it must outlive the request.
#include "ISyncReader.h"
#include "ISyncWriter.h"
#include "ZVKumiroSyncHttpClientIf.h"

class ZVToGatewaySyncReaderAdapter final : public VNT::ClientCommunications::ISyncReader
{
public:
    // Rewinds the source to learn its size.
    explicit ZVToGatewaySyncReaderAdapter(ZVSyncDataReaderIf& source);

    void reset() override;
    // A source without data has the known size 0; otherwise 0 means unknown.
    bool sizeIsKnown() override;
    unsigned long size() override { return m_total; }
    unsigned long read(unsigned char* buffer, unsigned long length) override;

private:
    ZVSyncDataReaderIf& m_source;
    unsigned long m_total;
};

class ZVToGatewaySyncWriterAdapter final : public VNT::ClientCommunications::ISyncWriter
{
public:
    explicit ZVToGatewaySyncWriterAdapter(ZVSyncDataWriterIf& sink) : m_sink(sink) {}

    void start() override { m_sink.StartData(); }
    void write(unsigned char const* data, unsigned long length) override { m_sink.WriteData(data, length); }
    void end() override { m_sink.EndData(); }

private:
    ZVSyncDataWriterIf& m_sink;
};
