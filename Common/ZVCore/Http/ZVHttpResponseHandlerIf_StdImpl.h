#pragma once
// A response handler for callers that want each answer whole: a streamed
// answer is gathered (asking for every next piece from inside its callback)
// and handed on as one HandleResponse, exactly as an answer that arrived in
// one piece. Subclasses implement HandleResponse and FatalError.
#include "ZVHttpInterfaces.h"
#include "ZVIOBuffer.h"

class ZVHttpResponseHandlerIf_StdImpl : public ZVHttpResponseHandlerIf
{
public:
    ZVHttpResponseHandlerIf_StdImpl();
    ZVHttpResponseHandlerIf_StdImpl(ZVHttpResponseHandlerIf_StdImpl const&) = delete;
    ZVHttpResponseHandlerIf_StdImpl& operator=(ZVHttpResponseHandlerIf_StdImpl const&) = delete;

    // The connection whose answers this handler takes (borrowed).
    void Initialize(ZVHttpClientConnectionIf* connection) { m_connection = connection; }
    void Terminate() { m_connection = nullptr; }

    // 7 without a connection; else 0, or 3 when the body cannot grow: a
    // gathered body is held to kZVMaxHttpBodyBytes (ZVWireText.h), as every
    // body read whole in the project is.
    long StartHandlingChunkedResponse(unsigned long status, unsigned long totalLength) override;
    long HandleResponseChunk(unsigned long length, void* data) override;
    long FinishHandlingChunkedResponse() override;

protected:
    ~ZVHttpResponseHandlerIf_StdImpl() = default;

private:
    ZVHttpClientConnectionIf* m_connection = nullptr;
    unsigned long m_status = 0;
    ZVIOBuffer m_body;
};
