/*
 * Sends a request whose body comes from memory or from a multipart form, and keeps the answer in
 * m_response. Both DoRequest overloads first empty the previous answer. Both then go through
 * sendFromMemory, which gives the client a reader over the body and a capped writer over
 * m_response, then runs ExecuteRequest.
 */
#include "ZVServiceGatewayGetToMemory.h"

#include "ZVResultCodes.h"
#include "ZVSyncDataSources.h"

#include <string>

namespace {

// Reads a form to its end: the form cannot rewind, a request body may have
// to be sent twice.
std::string readWholeForm(ZVHttpMultipartFormData& form)
{
    std::string bytes;
    bytes.reserve(form.GetContentLength());
    // Reads in 64 KiB pieces on the stack. count is reset before each read because ReadFormData
    // writes back how many bytes it gave. A false result or a piece of 0 bytes ends the loop.
    unsigned char piece[65536];
    unsigned long count = sizeof piece;
    while (form.ReadFormData(piece, count) && count != 0) {
        bytes.append(reinterpret_cast<char const*>(piece), count);
        count = sizeof piece;
    }
    return bytes;
}

} // namespace

ZVServiceGatewayGetToMemory::ZVServiceGatewayGetToMemory(std::unique_ptr<ZVKumiroSyncHttpClientIf> client)
    : ZVKumiroClientBaseImpl(std::move(client)), m_response(4096, kMaxResponseBytes)
{
}

void ZVServiceGatewayGetToMemory::SetBaseURL(std::string const& baseUrl)
{
    client().SetBaseURL(baseUrl);
}

unsigned long ZVServiceGatewayGetToMemory::DoRequest(char const* method, char const* path, unsigned long length,
                                                     void* body, bool closeAfter, unsigned long timeoutSeconds)
{
    // The answer is cleared before the check, so a refused call leaves no earlier answer to read.
    ClearResponse();
    if (body == nullptr && length != 0)
        return eRC_InvalidArgument;
    return sendFromMemory(method, path, static_cast<unsigned char const*>(body), length, closeAfter, timeoutSeconds);
}

unsigned long ZVServiceGatewayGetToMemory::DoRequest(char const* method, char const* path,
                                                     std::shared_ptr<ZVHttpMultipartFormData> form, bool closeAfter,
                                                     unsigned long timeoutSeconds)
{
    ClearResponse();
    if (!form)
        return eRC_InvalidArgument;
    std::string body;
    // A multipart form's boundary goes into Content-Type before the body is read. Any other form,
    // or one of length 0, is sent with an empty body.
    if (form->IsMultipart() && form->GetContentLength() != 0) {
        client().AddRequestHeader("Content-Type", "multipart/form-data; boundary=" + form->GetBoundary());
        body = readWholeForm(*form);
    }
    return sendFromMemory(method, path, reinterpret_cast<unsigned char const*>(body.data()), body.size(), closeAfter,
                          timeoutSeconds);
}

unsigned long ZVServiceGatewayGetToMemory::sendFromMemory(char const* method, char const* path,
                                                          unsigned char const* body, unsigned long length,
                                                          bool closeAfter, unsigned long timeoutSeconds)
{
    // The reader binds to the body parameter itself, and both reader and writer live only for this
    // call. The client must be done with them by the time ExecuteRequest returns.
    ZVSyncMemoryReader reader(body, length);
    ZVSyncMemoryWriter writer(m_response, kMaxResponseBytes);
    client().SetRequestBodyProvider(&reader).SetResponseBodyProcessor(&writer);
    unsigned long const result = ExecuteRequest(method, path, closeAfter, timeoutSeconds, false);
    // A cut-off answer is dropped and reported as eRC_OutOfMemory, whatever the request returned.
    if (!writer.Overflowed())
        return result;
    ClearResponse();
    return eRC_OutOfMemory;
}

unsigned long ZVServiceGatewayGetToMemory::ClearResponse()
{
    return static_cast<unsigned long>(m_response.SetLength(0));
}

void ZVServiceGatewayGetToMemory::AddRequestHeader(std::string const& name, std::string const& value)
{
    client().AddRequestHeader(name, value);
}

bool ZVServiceGatewayGetToMemory::GetResponseHeader(std::string const& name, std::string& value)
{
    return client().GetResponseHeader(name, value);
}
