#pragma once
#include "ZVHttpInterfaces.h"
#include "ZVHttpResponseHandlerIf_StdImpl.h"
#include "ZVIOInterfaces.h"
#include "ZVParameterListBuilder.h"
#include "ZVParameterListParser.h"

#include <string>

// One parameter-list call on a synchronous stack: the caller builds the
// "Request" sublist through the builder, DoRequest POSTs it, pumps the
// stack and parses the answer.
class ZVSyncURLCall : public ZVHttpResponseHandlerIf_StdImpl,
                      public ZVHttpRequestNotifierIf,
                      public ZVParameterListBuilder
{
public:
    ZVSyncURLCall() = default;
    ~ZVSyncURLCall() = default;

    unsigned long Initialize(ZVHttpClientConnectionIf* connection, ZVSyncIOControllerIf* controller);
    void Terminate();
    unsigned long StartRequest(char const* urlPath, bool closeAfter);
    unsigned long EndRequest() { return static_cast<unsigned long>(EndSubList()); }
    unsigned long SetCallInfo(char const* urlPath, bool closeAfter);
    void Clear();
    int ClearResponse();

    // 0 for a 2xx answer that parsed; 11 when the connection failed or a
    // wait ran out; the parser's code for an answer that is no parameter
    // list; 108 for any other status or no answer; 7 before Initialize.
    unsigned long DoRequest(unsigned long timeoutSeconds);
    unsigned long GetResponseCode() const { return m_responseCode; }
    // The last DoRequest's wait: 13 (eRC_Timeout) when it ran out.
    unsigned long GetIOErrorCode() const { return m_ioResult; }
    // Owned by the call until the next request: the whole answer, or its
    // "Response" sublist; null when there is none.
    ZVParsedParameterListIf const* GetResponse(bool whole) const;
    bool IsReadyForRequest();

    long HandleResponse(unsigned long status, void* data, unsigned long length) override;
    void FatalError() override { m_error = 11; }
    void ReadyForNextRequest() override {}

private:
    bool initialized() const { return m_connection != nullptr && m_controller != nullptr; }
    void resetAnswer();

    ZVHttpClientConnectionIf* m_connection = nullptr;
    ZVSyncIOControllerIf* m_controller = nullptr;
    std::string m_urlPath;
    bool m_closeAfter = false;
    unsigned long m_ioResult = 0;
    unsigned long m_error = 0;
    unsigned long m_responseCode = 0;
    ZVParameterListParser m_parser;
};
