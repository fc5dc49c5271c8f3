#pragma once
// Sends a 2xx answer's body to the caller's writer and keeps any other
// answer's body as the error body, so the writer sees nothing of an error.
// The client and the writer are borrowed for one call.
#include "ISyncWriter.h"
#include "VNTZVKumiroSyncHttpClient.h"

#include <string>

namespace VNT::ClientCommunications {

class StreamResponseWriter : public VNTZVCore::ZVSyncDataWriterIf
{
public:
    StreamResponseWriter(VNTZVCore::ZVKumiroSyncHttpClient& client, ISyncWriter& writer);

    void StartData() override;
    void WriteData(unsigned char const* data, unsigned long length) override;
    void EndData() override;

    // Status above 299.
    bool HandlingErrorResponse() const;
    std::string getErrorBody() const;

private:
    VNTZVCore::ZVKumiroSyncHttpClient& m_client;
    ISyncWriter& m_writer;
    std::string m_errorBody;
};

} // namespace VNT::ClientCommunications
