#pragma once
// The interfaces between the second revision's HTTP/1.1 engine, its callers
// and the TLS filter under it. Results are the codes of VNTResultCodes.h.
// Every call comes on the thread that pumps the connection's task manager.
#include "ZVHttpInterfaces.h"

#include <functional>

namespace VNTZVCore {

// The TLS switch is the core's one (EnableSSL, DisableSSL, SSLIsEnabled).
using ::ZVSSLControlIf;
using ::ZVSSLStatusIf;

// "The next piece may come": told by the engine to the sender of a streamed
// request body, and by a streaming response handler to the engine.
class ZVHttpNotifierIf
{
public:
    virtual ~ZVHttpNotifierIf() = default;
    virtual void ReadyForNextChunk() = 0;
};

// Receives one answer: one HandleResponse, or Start, pieces and Finish;
// FatalError when the connection fails first. A non-zero result fails the
// connection.
class ZVHttpResponseHandlerIf
{
public:
    virtual ~ZVHttpResponseHandlerIf() = default;
    virtual unsigned long StartHandlingChunkedResponse(unsigned long status, unsigned long contentLength) = 0;
    // data is valid only during the call.
    virtual unsigned long HandleResponseChunk(unsigned long length, void* data) = 0;
    virtual unsigned long FinishHandlingChunkedResponse() = 0;
    virtual unsigned long HandleResponse(unsigned long status, void* data, unsigned long length) = 0;
    virtual void FatalError() = 0;
};

// Hears when a request has been written completely, or that it never will be.
class ZVHttpRequestNotifierIf
{
public:
    virtual ~ZVHttpRequestNotifierIf() = default;
    virtual void ReadyForNextRequest() = 0;
    virtual void FatalError() = 0;
};

// One HTTP/1.1 client connection. Handlers and notifiers are borrowed and
// must live until they have heard the end of their request.
class ZVHttpClientConnectionIf : public ZVHttpNotifierIf
{
public:
    virtual unsigned long StartRequest(char const* method, char const* url, bool closeConnection,
                                       ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* notifier,
                                       ZVHttpNotifierIf* bodyNotifier, bool chunked, unsigned long contentLength) = 0;
    virtual unsigned long ContinueRequest(unsigned long length, void* data) = 0;
    virtual unsigned long EndRequest() = 0;
    virtual unsigned long SendRequest(char const* method, char const* url, bool closeConnection,
                                      ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* notifier,
                                      unsigned long length, void* body) = 0;
    virtual unsigned long AddHeaderField(char const* name, char const* value) = 0;
    // Null while no answer header is complete; names without regard to case.
    virtual char const* GetHeaderField(char const* name) const = 0;
    virtual void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const = 0;
    virtual bool IsReadyForRequest() = 0;
    virtual bool IsConnectionCloseRequired() const = 0;
};

} // namespace VNTZVCore
