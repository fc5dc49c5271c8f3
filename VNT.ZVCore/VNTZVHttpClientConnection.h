#pragma once
// The second revision's event-driven HTTP/1.1 client engine over one I/O
// object (the TLS filter, or a socket). The engine itself is the core's one
// (ZVHttpClientConnection.h), driven without compression; this class keeps
// the second revision's interfaces and codes and hands every call across.
// What the shared engine adds to this revision's rules: field names that
// decide an answer's length and the connection's end are read without
// regard to case; "Content-Length" is digits only, and disagreeing copies
// or one beside "Transfer-Encoding" fail the connection; answers to HEAD and
// 1xx, 204 and 304 answers have no body; the header is capped at 64 KiB and
// a chunk at 16 MiB; a method, URL, field name or value with a line break is
// refused with 5 before anything is sent; a request or piece started while
// the previous one is still being written gets 203; an empty piece of a
// streamed body writes nothing; a folded field value is joined with one
// space; a 101 answer turns TLS on only after a request with an "Upgrade"
// field, and never turns it off. It never blocks and owns no thread.
#include "VNTHttpInterfaces.h"
#include "VNTIOInterfaces.h"
#include "ZVHttpClientConnection.h"

#include <list>
#include <string>

namespace VNTZVCore {

class ZVHttpClientConnection final : public ZVHttpClientConnectionIf, public ZVIOCompletionHandlerIf, public ZVTaskIf
{
public:
    ZVHttpClientConnection();
    ~ZVHttpClientConnection() override;
    ZVHttpClientConnection(ZVHttpClientConnection const&) = delete;
    ZVHttpClientConnection& operator=(ZVHttpClientConnection const&) = delete;

    // 5 without io or terminator; else io's registration result. host is
    // every request's "Host" value; scheduler asks a streamed body's sender
    // for its next piece; sslControl (may be null) hears status 101.
    unsigned long Initialize(ZVIOObjectIf* io, ZVTerminatorIf* terminator, char const* host,
                             ZVUserTaskScheduleIf* scheduler, ZVSSLControlIf* sslControl);
    bool IsInitialized() const { return m_io != nullptr; }
    // Unregisters from io; queued notifiers hear ReadyForNextRequest, queued
    // handlers FatalError.
    void Terminate();

    unsigned long StartRequest(char const* method, char const* url, bool closeConnection,
                               ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* notifier,
                               ZVHttpNotifierIf* bodyNotifier, bool chunked, unsigned long contentLength) override;
    unsigned long ContinueRequest(unsigned long length, void* data) override;
    unsigned long EndRequest() override;
    unsigned long SendRequest(char const* method, char const* url, bool closeConnection,
                              ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* notifier, unsigned long length,
                              void* body) override;
    unsigned long AddHeaderField(char const* name, char const* value) override;
    char const* GetHeaderField(char const* name) const override { return m_core.GetHeaderField(name); }
    void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const override
    {
        m_core.GetAllHeaderFields(std::move(fn));
    }
    bool IsReadyForRequest() override { return IsInitialized(); }
    bool IsConnectionCloseRequired() const override { return m_core.IsConnectionCloseRequired(); }
    // Every byte read from the layer below in the engine's life.
    unsigned long long BytesReceived() const { return m_core.BytesReceived(); }
    void ReadyForNextChunk() override { m_core.ReadyForNextChunk(); }

    void CompleteTask(TaskType type, bool success, unsigned long bytes) override;
    void AbortTask(TaskType type) override;
    void ShutdownComplete() override {}
    // Asks the streamed body's sender for its next piece.
    void DoTask() override;

private:
    class Lower;
    class Neighbours;
    class Handler;
    class Notifier;

    ::ZVHttpResponseHandlerIf* adapt(ZVHttpResponseHandlerIf* handler);
    ::ZVHttpRequestNotifierIf* adapt(ZVHttpRequestNotifierIf* notifier);
    void dropFinishedAdapters();

    ZVIOObjectIf* m_io = nullptr;
    ZVTerminatorIf* m_terminator = nullptr;
    ZVUserTaskScheduleIf* m_scheduler = nullptr;
    ZVHttpNotifierIf* m_bodyNotifier = nullptr;
    ::ZVIOCompletionHandlerIf* m_coreHandler = nullptr;
    std::list<Handler> m_handlers;
    std::list<Notifier> m_notifiers;
    std::unique_ptr<Lower> m_lower;
    std::unique_ptr<Neighbours> m_neighbours;
    ::ZVHttpClientConnection m_core;
};

} // namespace VNTZVCore
