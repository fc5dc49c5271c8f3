#pragma once
// The interfaces between the HTTP/1.1 client engine, its callers and the
// stack under it. Like the I/O interfaces they have no data and no virtual
// destructor: every object is destroyed through its own type. Results are
// the core's codes (ZVResultCodes.h): 0 success. Every call comes on the
// thread that pumps the connection's I/O loop.
#include <functional>

// "The next piece may come": the engine tells the sender of a streamed
// request body; a streaming response handler tells the engine.
class ZVHttpNotifierIf
{
public:
    virtual void ReadyForNextChunk() = 0;

protected:
    ~ZVHttpNotifierIf() = default;
};

// Receives one answer: either one HandleResponse, or Start, any number of
// Chunk calls and Finish; FatalError when the connection fails before the
// answer is complete. A non-zero result fails the whole connection.
class ZVHttpResponseHandlerIf
{
public:
    // totalLength is the announced length, 0 when none was announced.
    virtual long StartHandlingChunkedResponse(unsigned long status, unsigned long totalLength) = 0;
    virtual long HandleResponseChunk(unsigned long length, void* data) = 0;
    virtual long FinishHandlingChunkedResponse() = 0;
    // data is valid only during the call.
    virtual long HandleResponse(unsigned long status, void* data, unsigned long length) = 0;
    virtual void FatalError() = 0;

protected:
    ~ZVHttpResponseHandlerIf() = default;
};

// Hears when a request has left: all of it written, or, for a body streamed
// with a Content-Length, its end declared.
class ZVHttpRequestNotifierIf
{
public:
    virtual void ReadyForNextRequest() = 0;
    virtual void FatalError() = 0;

protected:
    ~ZVHttpRequestNotifierIf() = default;
};

// One HTTP/1.1 client connection. Handlers and request notifiers are
// borrowed and must live until they have been told the request's end.
class ZVHttpClientConnectionIf : public ZVHttpNotifierIf
{
public:
    // A request whose body follows in pieces: ContinueRequest once per
    // piece, each after chunkNotifier heard ReadyForNextChunk, then
    // EndRequest. contentLength counts only when chunked is false.
    virtual long StartRequest(char const* method, char const* url, bool closeAfter, ZVHttpResponseHandlerIf* handler,
                              ZVHttpRequestNotifierIf* requestNotifier, ZVHttpNotifierIf* chunkNotifier, bool chunked,
                              unsigned long contentLength, bool noCompression, bool noAcceptEncoding) = 0;
    virtual long ContinueRequest(unsigned long length, void* data) = 0;
    virtual long EndRequest() = 0;
    // A request with its whole body; the bytes are copied before the call
    // returns.
    virtual long SendRequest(char const* method, char const* url, bool closeAfter, ZVHttpResponseHandlerIf* handler,
                             ZVHttpRequestNotifierIf* requestNotifier, unsigned long length, void* data,
                             bool noCompression, bool noAcceptEncoding) = 0;
    // Adds a field to the next request's header; 5 when the name or value
    // holds a line break.
    virtual long AddHeaderField(char const* name, char const* value) = 0;
    // The latest answer's field (name without regard to case); null when
    // absent. Valid until the next request's answer replaces it.
    virtual char const* GetHeaderField(char const* name) const = 0;
    // Every field of the latest answer, in case-insensitive name order.
    virtual void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const = 0;
    virtual bool IsReadyForRequest() = 0;
    virtual bool IsConnectionCloseRequired() const = 0;

protected:
    ~ZVHttpClientConnectionIf() = default;
};

// Whether the connection under the engine speaks TLS at the moment.
class ZVSSLStatusIf
{
public:
    virtual bool SSLIsEnabled() = 0;

protected:
    ~ZVSSLStatusIf() = default;
};

// Switches TLS on the live connection, for an answer that upgrades it.
class ZVSSLControlIf : public ZVSSLStatusIf
{
public:
    virtual long EnableSSL() = 0;
    virtual long DisableSSL() = 0;

protected:
    ~ZVSSLControlIf() = default;
};
