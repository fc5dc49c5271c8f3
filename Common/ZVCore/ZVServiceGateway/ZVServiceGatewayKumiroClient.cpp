/*
 * Sends a parameter-list call as a POST through the wrapped request client and parses the answer.
 * StartRequest resets everything, records the path and disconnect flag, and opens the "Request"
 * sublist, which EndRequest closes. DoRequest then posts the built text, collects the answer in
 * m_response up to kMaxResponseBytes, and parses it. GetResponse returns a list only after a parse
 * has succeeded.
 */
#include "ZVServiceGatewayKumiroClient.h"

#include "ZVResultCodes.h"
#include "ZVSyncDataSources.h"

#include <cstring>

ZVServiceGatewayKumiroClient::ZVServiceGatewayKumiroClient(std::unique_ptr<ZVKumiroSyncHttpClientIf> client)
    : ZVKumiroClientBaseImpl(std::move(client)), m_response(4096, kMaxResponseBytes)
{
}

int ZVServiceGatewayKumiroClient::StartRequest(char const* path, bool disconnect)
{
    // Clear empties m_path and m_disconnect, so it must run before SetCallInfo; in the other order
    // the call info would be lost.
    Clear();
    SetCallInfo(path, disconnect);
    return StartSubList("Request");
}

int ZVServiceGatewayKumiroClient::EndRequest()
{
    return EndSubList();
}

// A 108 answer is parsed too: the server's error reply is what the caller
// wants to read.
unsigned long ZVServiceGatewayKumiroClient::DoRequest(unsigned long timeoutSeconds)
{
    ClearResponse();
    char const* const text = GetParameterList();
    unsigned char const* body = reinterpret_cast<unsigned char const*>(text);
    ZVSyncMemoryReader reader(body, std::strlen(text));
    ZVSyncMemoryWriter writer(m_response, kMaxResponseBytes);
    client().SetRequestBodyProvider(&reader).SetResponseBodyProcessor(&writer);
    unsigned long const rc = ExecuteRequest("POST", m_path.c_str(), m_disconnect, timeoutSeconds, false);
    // An overlong answer is thrown away, not parsed in part, and the caller gets eRC_OutOfMemory.
    if (writer.Overflowed()) {
        ClearResponse();
        return eRC_OutOfMemory;
    }
    // Transport and other failures return without parsing, so m_parsed stays false and GetResponse
    // gives null.
    if (rc != eRC_Success && rc != eRC_HttpStatusNotOK)
        return rc;
    int const parsed = m_parser.Parse(m_response.length(), m_response.data());
    m_parsed = parsed == eRC_Success;
    // For a 108 the status is returned even when parsing worked; otherwise the parse code is
    // returned, so a success needs both the transport and the parse.
    return rc == eRC_HttpStatusNotOK ? rc : static_cast<unsigned long>(parsed);
}

ZVParsedParameterListIf const* ZVServiceGatewayKumiroClient::GetResponse(bool whole)
{
    ZVParsedParameterList const* root = nullptr;
    if (!m_parsed || m_parser.GetParsedParameterList(root) != eRC_Success)
        return nullptr;
    if (whole)
        return root;
    ZVParsedParameterListIf const* response = nullptr;
    // When whole is false only the "Response" sublist is handed out; an answer without one gives
    // null.
    return root->Get("Response", response) == eRC_Success ? response : nullptr;
}

unsigned long ZVServiceGatewayKumiroClient::SetCallInfo(char const* path, bool disconnect)
{
    m_path = path == nullptr ? "" : path;
    m_disconnect = disconnect;
    return eRC_Success;
}

int ZVServiceGatewayKumiroClient::Clear()
{
    m_path.clear();
    m_disconnect = false;
    return ZVParameterListBuilder::Clear();
}

unsigned long ZVServiceGatewayKumiroClient::ClearResponse()
{
    m_parsed = false;
    m_response.SetLength(0);
    // m_parsed is cleared first, so GetResponse yields null whatever the parser returns; the
    // parser is then given an empty text, and its code is returned.
    return static_cast<unsigned long>(m_parser.Parse(""));
}
