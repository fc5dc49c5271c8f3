#pragma once
// The event-driven HTTP/1.1 client engine over one I/O object (a socket, or
// the TLS filter over one). It writes requests, reads and parses answers,
// decodes fixed-length, chunked and read-until-close bodies, inflates
// compressed ones and hands each answer to the handler given with its
// request, oldest first (requests may be pipelined). It starts no thread and
// never blocks: the I/O loop drives it through its completions, and every
// handler is called on that loop's thread, from inside a completion or from
// the request call that found its answer already received.
//
// Whatever fails once a request is under way (I/O, a malformed answer, a
// handler's non-zero code, an inflater failure) fails the whole connection:
// the terminator is told once, then every queued request notifier and
// handler hears FatalError. Limits on what a server may send: a response
// header, chunk-size line or trailer of at most kZVMaxHttpHeaderBytes, a
// chunk of at most kZVMaxHttpBodyBytes (ZVWireText.h), and the inflater's
// limits on a compressed body (ZVInflate.h).
#include "ZVDeflate.h"
#include "ZVHttpHeaderParser.h"
#include "ZVHttpInterfaces.h"
#include "ZVIOBuffer.h"
#include "ZVIOInterfaces.h"
#include "ZVInflate.h"

#include <deque>
#include <pthread.h>
#include <string>

// Where the two transports that share this engine differ.
struct ZVHttpEngineRules
{
    ZVHttpHeaderParser::Folds folds = ZVHttpHeaderParser::Folds::kKept;
    // A 101 answer switches TLS on only after a request that carried an
    // "Upgrade" field, and never switches it off; otherwise any 101 turns
    // TLS on for "TLS/1.0" and off for anything else.
    bool strictUpgrade = false;
};

class ZVHttpClientConnection : public ZVHttpClientConnectionIf, public ZVIOCompletionHandlerIf, private ZVTaskIf
{
public:
    explicit ZVHttpClientConnection(ZVHttpEngineRules rules = {});
    ~ZVHttpClientConnection();
    ZVHttpClientConnection(ZVHttpClientConnection const&) = delete;
    ZVHttpClientConnection& operator=(ZVHttpClientConnection const&) = delete;

    // 5 without io or terminator; else io's registration result. host is
    // every request's "Host" value; scheduler (may be null) is needed to
    // compress streamed bodies; tlsControl (may be null) hears status 101.
    long Initialize(ZVIOObjectIf* io, ZVTerminatorIf* terminator, char const* host, ZVUserTaskScheduleIf* scheduler,
                    ZVSSLControlIf* tlsControl);
    long Terminate();
    // Every queued notifier hears ReadyForNextRequest, every queued handler
    // FatalError; the connection forgets its answer and request in progress.
    void Clear();
    bool IsInitialized() const { return m_io != nullptr; }
    // Whether a request's handler or notifier is still waiting to be told.
    bool HoldsRequests() const { return !m_handlers.empty() || !m_notifiers.empty(); }
    // Every byte read from the layer below over the object's life: a caller
    // that saw it unchanged across a failed request knows that no answer
    // began, so the server cannot have acted on it yet.
    unsigned long long BytesReceived() const { return m_bytesReceived; }

    // ZVHttpClientConnectionIf. Each request call returns 7 before
    // Initialize, 5 without a method, URL or handler (or without bytes for
    // a length, or for a line break in the method or URL), and 203 while the previous request or piece is still being
    // written: the next one goes out from its notifier (ReadyForNextRequest
    // or ReadyForNextChunk), since one send buffer holds the bytes under
    // way; 11 when bytes already received for the request failed the
    // connection (nothing is written then). An empty streamed piece writes
    // nothing (as a chunk it would end the body); the sender is asked for
    // the next one through the scheduler.
    long StartRequest(char const* method, char const* url, bool closeAfter, ZVHttpResponseHandlerIf* handler,
                      ZVHttpRequestNotifierIf* requestNotifier, ZVHttpNotifierIf* chunkNotifier, bool chunked,
                      unsigned long contentLength, bool noCompression, bool noAcceptEncoding) override;
    long ContinueRequest(unsigned long length, void* data) override;
    long EndRequest() override;
    long SendRequest(char const* method, char const* url, bool closeAfter, ZVHttpResponseHandlerIf* handler,
                     ZVHttpRequestNotifierIf* requestNotifier, unsigned long length, void* data, bool noCompression,
                     bool noAcceptEncoding) override;
    long AddHeaderField(char const* name, char const* value) override;
    char const* GetHeaderField(char const* name) const override;
    void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const override;
    bool IsReadyForRequest() override { return IsInitialized(); }
    bool IsConnectionCloseRequired() const override { return m_connectionClose; }
    // From a streaming handler: inside its callback it lets the answer go
    // on when the callback returns; later it resumes a paused answer.
    void ReadyForNextChunk() override;

    // ZVIOCompletionHandlerIf
    void CompleteTask(TaskType type, bool success, unsigned long bytes) override;
    void AbortTask(TaskType type) override;
    void ShutdownComplete() override {}

private:
    // What a step of the receive loop leaves behind.
    enum class Next
    {
        Continue, // run the loop again
        Stop,     // waiting for bytes, paused, failed or nothing left to answer
    };

    void DoTask() override;
    void ForgetNeighbours();

    // Requests.
    bool CompressesOneShot(bool noCompression, unsigned long length) const;
    bool CompressesStream(bool noCompression, bool chunked, unsigned long contentLength) const;
    long FillOneShot(char const* method, char const* url, bool noAcceptEncoding, unsigned long length,
                     void const* data);
    std::string RequestHeader(char const* method, char const* url, bool noAcceptEncoding, bool chunked,
                              unsigned long contentLength);
    long QueueRequest(ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* requestNotifier);
    long StartWriting();
    long ContinueCompressed(unsigned long length, void const* data);
    long ScheduleNextChunk();
    long FrameAsChunk();
    void WriteCompleted(bool success, unsigned long bytes);
    void TellNextRequestNotifier();

    // Answers: the receive loop and its steps.
    void ReadCompleted(bool success, unsigned long bytes);
    void ProcessReceivedData();
    Next ProcessStep();
    void Discard();
    Next HeaderSearchStep();
    Next HeaderStep();
    unsigned long InterpretHeader();
    void InterpretConnectionFields();
    unsigned long ReadBodyLength();
    bool HasNoBody() const;
    void ApplyUpgrade();
    Next NormalBodyStep(bool endOfStream);
    Next StartStreaming();
    Next DeliverPiece(unsigned char* data, unsigned long length);
    Next Completion();
    Next FinishStreamedAnswer();
    Next ChunkedBodyStep();
    Next ChunkHeaderStep();
    Next ChunkDataStep();
    Next TrailerStep();
    Next ReadMore(unsigned long minLength);
    unsigned long EnterCallback();
    Next AfterStreamingCallback(long code, unsigned long epoch);
    Next AfterFinalCallback(long code, unsigned long epoch);
    ZVHttpResponseHandlerIf* TakeFrontHandler();

    void ResetAnswer();
    Next Fail();
    void FatalError();

    ZVHttpEngineRules m_rules;
    std::deque<ZVHttpResponseHandlerIf*> m_handlers;
    // Beside each handler: its request was a HEAD, so its answer has no body.
    std::deque<bool> m_bodiless;
    bool m_headRequest = false;
    // The next request carries an "Upgrade" field.
    bool m_upgradeAsked = false;
    std::deque<ZVHttpRequestNotifierIf*> m_notifiers;

    ZVIOObjectIf* m_io = nullptr;
    ZVTerminatorIf* m_terminator = nullptr;
    ZVUserTaskScheduleIf* m_scheduler = nullptr;
    ZVSSLControlIf* m_tlsControl = nullptr;
    std::string m_host;
    std::string m_extraFields;

    ZVIOBuffer m_receive;
    unsigned long m_received = 0;
    unsigned long long m_bytesReceived = 0;
    unsigned long m_processed = 0;

    bool m_headerPresent = false;
    unsigned long m_headerLength = 0;
    ZVHttpHeaderParser m_parser;

    bool m_connectionClose = false;
    bool m_interim = false;
    bool m_chunkedResponse = false;
    bool m_complete = false;
    unsigned long m_bodyLength = 0;

    bool m_chunkHeader = false;
    unsigned long m_chunkDataOffset = 0;
    bool m_lastChunk = false;
    bool m_trailerEnd = false;

    bool m_streaming = false;
    unsigned long m_consumed = 0;

    ZVIOBuffer m_send;
    unsigned long m_written = 0;
    // The send buffer is being written: a new request or piece must wait
    // for its notifier, since it would overwrite the bytes under way.
    bool m_writing = false;
    bool m_reading = false;

    ZVHttpNotifierIf* m_chunkNotifier = nullptr;
    bool m_requestChunked = false;

    pthread_t m_handlerThread{};
    bool m_handlerThreadSet = false;
    // A streamed answer waits for its handler's ReadyForNextChunk.
    bool m_paused = false;

    bool m_readUntilClose = false;
    // The peer closed the stream of a read-until-close answer.
    bool m_endOfStream = false;
    // The receive loop runs; a call that would start it again from inside
    // a callback asks it to go round once more instead.
    bool m_processing = false;
    bool m_processAgain = false;

    ZVInflate m_inflater;
    bool m_responseCompressed = false;
    ZVIOBuffer m_inflated;

    bool m_serverAcceptsCompression = false;
    ZVDeflate m_deflater;
    bool m_requestCompressed = false;

    // Counts fatal errors and clears, so that a step can tell that a
    // callback it made has ended the answer it was working on.
    unsigned long m_epoch = 0;
};
