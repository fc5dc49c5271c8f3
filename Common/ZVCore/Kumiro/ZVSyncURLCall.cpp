/*
 * Makes one POST of a built parameter list over an HTTP connection and waits for it synchronously.
 * The builder base collects the request text. DoRequest sends it with its NUL to the path set by
 * StartRequest or SetCallInfo, then runs the controller's pending I/O. During that, HandleResponse
 * stores the status and feeds the body to the parser, and FatalError records 11. GetResponse then
 * reads from the parser until the next request. The expected order is Initialize, StartRequest,
 * building, EndRequest, DoRequest, then GetResponse.
 */
#include "ZVSyncURLCall.h"

#include "ZVHttpStatus.h"

#include <cstring>

unsigned long ZVSyncURLCall::Initialize(ZVHttpClientConnectionIf* connection, ZVSyncIOControllerIf* controller)
{
    // Both pointers are needed; otherwise 5 is returned and nothing changes.
    if (connection == nullptr || controller == nullptr)
        return 5;
    m_connection = connection;
    m_controller = controller;
    Clear();
    resetAnswer();
    ZVHttpResponseHandlerIf_StdImpl::Initialize(connection);
    return 0;
}

void ZVSyncURLCall::Terminate()
{
    ZVHttpResponseHandlerIf_StdImpl::Terminate();
    resetAnswer();
    Clear();
    m_connection = nullptr;
    m_controller = nullptr;
}

unsigned long ZVSyncURLCall::StartRequest(char const* urlPath, bool closeAfter)
{
    if (!initialized())
        return 7;
    // Any earlier built text is discarded before the "Request" sublist is opened; the builder's
    // code is returned.
    Clear();
    m_urlPath = urlPath;
    m_closeAfter = closeAfter;
    return static_cast<unsigned long>(StartSubList("Request"));
}

unsigned long ZVSyncURLCall::SetCallInfo(char const* urlPath, bool closeAfter)
{
    if (!initialized())
        return 7;
    // Unlike StartRequest, this keeps the text already built.
    m_urlPath = urlPath;
    m_closeAfter = closeAfter;
    return 0;
}

void ZVSyncURLCall::Clear()
{
    ZVParameterListBuilder::Clear();
    m_urlPath.clear();
    m_closeAfter = false;
}

int ZVSyncURLCall::ClearResponse()
{
    resetAnswer();
    // After the reset, the parser is fed an empty text and its code is returned.
    return m_parser.Parse("");
}

void ZVSyncURLCall::resetAnswer()
{
    m_parser.Clear();
    m_responseCode = 0;
    m_error = 0;
    m_ioResult = 0;
}

unsigned long ZVSyncURLCall::DoRequest(unsigned long timeoutSeconds)
{
    if (!initialized())
        return 7;
    // Resetting here invalidates the previous call's answer before any new one can arrive.
    resetAnswer();
    char const* text = GetParameterList();
    // The NUL goes along: the servers read the body as a C string.
    auto const length = static_cast<unsigned long>(std::strlen(text) + 1);
    long const sent = m_connection->SendRequest("POST", m_urlPath.c_str(), m_closeAfter, this, this, length,
                                                const_cast<char*>(text), false, false);
    if (sent != 0)
        return static_cast<unsigned long>(sent);
    // The wait's result is kept only for GetIOErrorCode. A timeout with no answer leaves status 0,
    // which gives 108 unless FatalError recorded 11.
    m_ioResult = m_controller->DoPendingIO(timeoutSeconds);
    if (m_error != 0)
        return m_error;
    return zvHttpStatusIsSuccess(m_responseCode) ? 0 : 108;
}

ZVParsedParameterListIf const* ZVSyncURLCall::GetResponse(bool whole) const
{
    ZVParsedParameterList const* root = nullptr;
    // There is nothing to return without an answer, after a recorded error, or when the parser
    // holds no list.
    if (m_responseCode == 0 || m_error != 0 || m_parser.GetParsedParameterList(root) != 0)
        return nullptr;
    if (whole)
        return root;
    ZVParsedParameterListIf const* response = nullptr;
    return root->Get("Response", response) == 0 ? response : nullptr;
}

bool ZVSyncURLCall::IsReadyForRequest()
{
    // Checking initialized first keeps a null connection from being called.
    return initialized() && m_connection->IsReadyForRequest();
}

long ZVSyncURLCall::HandleResponse(unsigned long status, void* data, unsigned long length)
{
    // The status is kept even when parsing fails; a parse failure is recorded and the partial
    // parse is dropped.
    m_responseCode = status;
    int const parsed = m_parser.Parse(length, data);
    if (parsed != 0) {
        m_error = static_cast<unsigned long>(parsed);
        m_parser.Clear();
    }
    return 0;
}
