#include "ZVHttpClientConnection.h"

#include "ZVHexUtil.h"
#include "ZVResultCodes.h"
#include "ZVWireText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <strings.h>
#include <utility>

namespace {

// How far the receive buffer grows when a header or chunk-size line has
// filled it without ending.
constexpr unsigned long kReceiveGrowth = 16384;
// A body is read in pieces of up to this size: fewer, larger reads keep a
// large download's cost per byte low.
constexpr unsigned long kBodyReadSize = 256 * 1024;
// Bodies up to this size go plain: compressing them gains nothing.
constexpr unsigned long kPlainBodyMax = 256;
constexpr std::string_view kHeaderEnd("\r\n\r\n", 4);
constexpr std::string_view kLastChunk("0\r\n\r\n", 5);

std::string_view textOf(ZVIOBuffer const& buffer, unsigned long length)
{
    return std::string_view(reinterpret_cast<char const*>(buffer.data()), length);
}

bool equalsIgnoringCase(char const* text, char const* expected)
{
    return text != nullptr && strcasecmp(text, expected) == 0;
}

// The size at the start of a chunk-size line; whatever follows the digits
// (extensions) is ignored. false without a digit or above the chunk limit,
// so that a hostile size can neither wrap nor make us allocate.
bool readChunkSize(std::string_view line, unsigned long& size)
{
    size = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && zvIsHexDigit(static_cast<unsigned char>(line[digits])); ++digits) {
        size = size * 16 + zvHexToBin(static_cast<unsigned char>(line[digits]));
        if (size > kZVMaxHttpBodyBytes)
            return false;
    }
    return digits > 0;
}

// The last comma-separated coding decides whether the body is chunked.
bool lastCodingIsChunked(char const* transferEncoding)
{
    std::string_view codings(transferEncoding);
    std::size_t const comma = codings.rfind(',');
    std::string_view last = comma == std::string_view::npos ? codings : codings.substr(comma + 1);
    last.remove_prefix(std::min(last.find_first_not_of(" \t"), last.size()));
    return zvSameFieldName(last, "chunked");
}

// A line break in a method, URL or field would let a caller's text end the
// line and write lines of its own into the request.
bool breaksLine(char const* text)
{
    return std::strpbrk(text, "\r\n") != nullptr;
}

// "KUMIRO/" and a version other than exactly "1.0".
bool serverAcceptsCompression(char const* server)
{
    constexpr std::string_view kPrefix("KUMIRO/");
    if (server == nullptr)
        return false;
    std::string_view const text(server);
    return text.size() > kPrefix.size() && text.starts_with(kPrefix) && text.substr(kPrefix.size()) != "1.0";
}

} // namespace

ZVHttpClientConnection::ZVHttpClientConnection(ZVHttpEngineRules rules)
    : m_rules(rules), m_receive(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep),
      m_parser(ZVHttpHeaderParser::eResponseHeader, rules.folds),
      m_send(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep),
      m_inflated(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep)
{
    Clear();
}

ZVHttpClientConnection::~ZVHttpClientConnection()
{
    Terminate();
}

long ZVHttpClientConnection::Initialize(ZVIOObjectIf* io, ZVTerminatorIf* terminator, char const* host,
                                        ZVUserTaskScheduleIf* scheduler, ZVSSLControlIf* tlsControl)
{
    if (io == nullptr || terminator == nullptr)
        return eRC_InvalidArgument;
    m_io = io;
    m_terminator = terminator;
    m_scheduler = scheduler;
    m_tlsControl = tlsControl;
    m_host = host != nullptr ? host : "";
    long const result = static_cast<long>(io->RegisterIOCompletionHandler(this));
    if (result != eRC_Success)
        ForgetNeighbours();
    return result;
}

long ZVHttpClientConnection::Terminate()
{
    if (IsInitialized()) {
        m_io->UnRegisterIOCompletionHandler();
        ForgetNeighbours();
    }
    Clear();
    return eRC_Success;
}

void ZVHttpClientConnection::ForgetNeighbours()
{
    m_io = nullptr;
    m_terminator = nullptr;
    m_scheduler = nullptr;
    m_tlsControl = nullptr;
    m_host.clear();
}

void ZVHttpClientConnection::Clear()
{
    ++m_epoch;
    while (!m_notifiers.empty()) {
        ZVHttpRequestNotifierIf* const notifier = m_notifiers.front();
        m_notifiers.pop_front();
        if (notifier != nullptr)
            notifier->ReadyForNextRequest();
    }
    while (!m_handlers.empty())
        TakeFrontHandler()->FatalError();
    ResetAnswer();
    m_receive.SetLength(0);
    m_received = 0;
    m_processed = 0;
    m_send.SetLength(0);
    m_written = 0;
    m_writing = false;
    m_reading = false;
    m_chunkNotifier = nullptr;
    m_requestChunked = false;
    m_requestCompressed = false;
    m_connectionClose = false;
    m_serverAcceptsCompression = false;
    m_extraFields.clear();
    m_upgradeAsked = false;
    m_inflated.SetLength(0);
    m_parser.Clear();
}

void ZVHttpClientConnection::ResetAnswer()
{
    m_headerPresent = false;
    m_headerLength = 0;
    m_interim = false;
    m_chunkedResponse = false;
    m_complete = false;
    m_bodyLength = 0;
    m_chunkHeader = false;
    m_chunkDataOffset = 0;
    m_lastChunk = false;
    m_trailerEnd = false;
    m_streaming = false;
    m_consumed = 0;
    m_handlerThreadSet = false;
    m_paused = false;
    m_readUntilClose = false;
    m_endOfStream = false;
    m_responseCompressed = false;
}

// ---------------------------------------------------------------------------
// Requests

long ZVHttpClientConnection::SendRequest(char const* method, char const* url, bool closeAfter,
                                         ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* requestNotifier,
                                         unsigned long length, void* data, bool noCompression, bool noAcceptEncoding)
{
    if (!IsInitialized())
        return eRC_NotInitialized;
    if (method == nullptr || url == nullptr || handler == nullptr || (length != 0 && data == nullptr) ||
        breaksLine(method) || breaksLine(url))
        return eRC_InvalidArgument;
    if (m_writing)
        return eRC_IO_WriteAlreadyInProgress;
    m_connectionClose = closeAfter;
    m_chunkNotifier = nullptr;
    m_requestChunked = false;
    m_requestCompressed = CompressesOneShot(noCompression, length);
    long const result = FillOneShot(method, url, noAcceptEncoding, length, data);
    if (result != eRC_Success)
        return result;
    return QueueRequest(handler, requestNotifier);
}

bool ZVHttpClientConnection::CompressesOneShot(bool noCompression, unsigned long length) const
{
    return !noCompression && m_serverAcceptsCompression && length > kPlainBodyMax;
}

bool ZVHttpClientConnection::CompressesStream(bool noCompression, bool chunked, unsigned long contentLength) const
{
    return !noCompression && m_scheduler != nullptr && m_serverAcceptsCompression &&
           (chunked || contentLength > kPlainBodyMax);
}

// Header and body of a one-shot request into the send buffer; a compressed
// body is made first, since the header carries its length.
long ZVHttpClientConnection::FillOneShot(char const* method, char const* url, bool noAcceptEncoding,
                                         unsigned long length, void const* data)
{
    unsigned long bodyLength = length;
    if (m_requestCompressed) {
        m_send.SetLength(0);
        long const result = m_deflater.Deflate(data, length, m_send, ZVDeflate::ZVDEFLATE_ZLIB, -1);
        if (result != eRC_Success)
            return result;
        bodyLength = m_send.length();
    }
    m_headRequest = std::strcmp(method, "HEAD") == 0;
    std::string const header = RequestHeader(method, url, noAcceptEncoding, false, bodyLength);
    int const result = m_send.SetLength(header.size() + bodyLength);
    if (result != eRC_Success)
        return result;
    if (m_requestCompressed)
        std::memmove(m_send.data() + header.size(), m_send.data(), bodyLength);
    else if (length != 0)
        std::memcpy(m_send.data() + header.size(), data, length);
    std::memcpy(m_send.data(), header.data(), header.size());
    return eRC_Success;
}

std::string ZVHttpClientConnection::RequestHeader(char const* method, char const* url, bool noAcceptEncoding,
                                                  bool chunked, unsigned long contentLength)
{
    std::string header;
    header.reserve(160 + m_host.size() + m_extraFields.size());
    header.append(method).append(" ").append(url).append(" HTTP/1.1\r\n");
    if (m_connectionClose)
        header += "Connection: close\r\n";
    header.append("Host: ").append(m_host).append(kZVHttpLineEnd);
    if (!noAcceptEncoding)
        header += "Accept-Encoding: zvdeflate\r\n";
    if (m_requestCompressed)
        header += "Content-Encoding: zvdeflate\r\n";
    if (chunked)
        header += "Transfer-Encoding: chunked\r\n";
    else
        header.append("Content-Length: ").append(std::to_string(contentLength)).append(kZVHttpLineEnd);
    header += m_extraFields;
    m_extraFields.clear();
    header += kZVHttpLineEnd;
    return header;
}

long ZVHttpClientConnection::StartRequest(char const* method, char const* url, bool closeAfter,
                                          ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* requestNotifier,
                                          ZVHttpNotifierIf* chunkNotifier, bool chunked, unsigned long contentLength,
                                          bool noCompression, bool noAcceptEncoding)
{
    if (!IsInitialized())
        return eRC_NotInitialized;
    if (method == nullptr || url == nullptr || handler == nullptr || breaksLine(method) || breaksLine(url))
        return eRC_InvalidArgument;
    if (m_writing)
        return eRC_IO_WriteAlreadyInProgress;
    m_connectionClose = closeAfter;
    m_chunkNotifier = chunkNotifier;
    m_requestCompressed = CompressesStream(noCompression, chunked, contentLength);
    if (m_requestCompressed) {
        m_deflater.InitializeDeflate(ZVDeflate::ZVDEFLATE_ZLIB, -1);
        // The compressed length is unknown in advance.
        chunked = true;
    }
    m_requestChunked = chunked;
    m_headRequest = std::strcmp(method, "HEAD") == 0;
    std::string const header = RequestHeader(method, url, noAcceptEncoding, chunked, contentLength);
    int const result = m_send.SetLength(header.size());
    if (result != eRC_Success)
        return result;
    std::memcpy(m_send.data(), header.data(), header.size());
    return QueueRequest(handler, requestNotifier);
}

// The handler waits for its answer, which may be here already when it is
// the only one; then the request goes out, unless those bytes failed the
// connection (the handler has heard so): its answer would find no handler.
long ZVHttpClientConnection::QueueRequest(ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* requestNotifier)
{
    m_handlers.push_back(handler);
    m_bodiless.push_back(m_headRequest);
    if (m_handlers.size() == 1) {
        unsigned long const epoch = m_epoch;
        ProcessReceivedData();
        if (!IsInitialized())
            return eRC_NotInitialized;
        if (epoch != m_epoch)
            return eRC_ConnectionFailed;
    }
    m_notifiers.push_back(requestNotifier);
    m_written = 0;
    return StartWriting();
}

long ZVHttpClientConnection::StartWriting()
{
    long const result = static_cast<long>(m_io->StartWrite(m_send.length() - m_written, m_send.data() + m_written));
    m_writing = result == eRC_Success;
    return result;
}

long ZVHttpClientConnection::ContinueRequest(unsigned long length, void* data)
{
    if (!IsInitialized())
        return eRC_NotInitialized;
    if (length != 0 && data == nullptr)
        return eRC_InvalidArgument;
    if (m_writing)
        return eRC_IO_WriteAlreadyInProgress;
    if (m_requestCompressed)
        return ContinueCompressed(length, data);
    // An empty piece writes nothing: as a chunk it would end the body.
    if (length == 0)
        return ScheduleNextChunk();
    int const result = m_send.SetLength(length);
    if (result != eRC_Success)
        return result;
    std::memcpy(m_send.data(), data, length);
    if (m_requestChunked) {
        long const framed = FrameAsChunk();
        if (framed != eRC_Success)
            return framed;
    }
    m_written = 0;
    return StartWriting();
}

long ZVHttpClientConnection::ContinueCompressed(unsigned long length, void const* data)
{
    m_send.SetLength(0);
    long const result = m_deflater.ContinueDeflate(data, length, m_send);
    if (result != eRC_Success)
        return result;
    // The deflater kept everything: ask the sender for more instead.
    if (m_send.length() == 0)
        return ScheduleNextChunk();
    long const framed = FrameAsChunk();
    if (framed != eRC_Success)
        return framed;
    m_written = 0;
    return StartWriting();
}

long ZVHttpClientConnection::ScheduleNextChunk()
{
    if (m_scheduler == nullptr)
        return eRC_InvalidArgument;
    return static_cast<long>(m_scheduler->ScheduleTask(this));
}

// The send buffer's content becomes one chunk: size line, data, line end.
long ZVHttpClientConnection::FrameAsChunk()
{
    char sizeLine[24];
    unsigned long const size = m_send.length();
    int const lineLength = std::snprintf(sizeLine, sizeof sizeLine, "%llX\r\n", static_cast<unsigned long long>(size));
    int const result = m_send.SetLength(lineLength + size + kZVHttpLineEnd.size());
    if (result != eRC_Success)
        return result;
    unsigned char* const bytes = m_send.data();
    std::memmove(bytes + lineLength, bytes, size);
    std::memcpy(bytes, sizeLine, lineLength);
    std::memcpy(bytes + lineLength + size, kZVHttpLineEnd.data(), kZVHttpLineEnd.size());
    return eRC_Success;
}

long ZVHttpClientConnection::EndRequest()
{
    if (!IsInitialized())
        return eRC_NotInitialized;
    if (m_writing)
        return eRC_IO_WriteAlreadyInProgress;
    m_chunkNotifier = nullptr;
    if (!m_requestChunked) {
        TellNextRequestNotifier();
        return eRC_Success;
    }
    m_send.SetLength(0);
    if (m_requestCompressed) {
        long const result = m_deflater.FinishDeflate(m_send);
        if (result != eRC_Success)
            return result;
        long const framed = m_send.length() != 0 ? FrameAsChunk() : long{eRC_Success};
        if (framed != eRC_Success)
            return framed;
    }
    unsigned long const length = m_send.length();
    int const result = m_send.SetLength(length + kLastChunk.size());
    if (result != eRC_Success)
        return result;
    std::memcpy(m_send.data() + length, kLastChunk.data(), kLastChunk.size());
    m_written = 0;
    return StartWriting();
}

long ZVHttpClientConnection::AddHeaderField(char const* name, char const* value)
{
    if (name == nullptr || value == nullptr || breaksLine(name) || breaksLine(value))
        return eRC_InvalidArgument;
    if (zvSameFieldName(name, "Upgrade"))
        m_upgradeAsked = true;
    m_extraFields.append(name).append(": ").append(value).append(kZVHttpLineEnd);
    return eRC_Success;
}

char const* ZVHttpClientConnection::GetHeaderField(char const* name) const
{
    return m_parser.GetFieldValue(name);
}

void ZVHttpClientConnection::GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const
{
    m_parser.GetAllHeaderFields(std::move(fn));
}

void ZVHttpClientConnection::WriteCompleted(bool success, unsigned long bytes)
{
    m_writing = false;
    if (!success || bytes == 0 || bytes > m_send.length() - m_written) {
        FatalError();
        return;
    }
    m_written += bytes;
    if (m_written < m_send.length()) {
        if (StartWriting() != eRC_Success)
            FatalError();
        return;
    }
    if (m_chunkNotifier != nullptr)
        m_chunkNotifier->ReadyForNextChunk();
    else
        TellNextRequestNotifier();
}

void ZVHttpClientConnection::TellNextRequestNotifier()
{
    if (m_notifiers.empty())
        return;
    ZVHttpRequestNotifierIf* const notifier = m_notifiers.front();
    m_notifiers.pop_front();
    if (notifier != nullptr)
        notifier->ReadyForNextRequest();
}

void ZVHttpClientConnection::DoTask()
{
    if (m_chunkNotifier != nullptr)
        m_chunkNotifier->ReadyForNextChunk();
}

// ---------------------------------------------------------------------------
// Completions

void ZVHttpClientConnection::CompleteTask(TaskType type, bool success, unsigned long bytes)
{
    if (type == eRead)
        ReadCompleted(success, bytes);
    else if (type == eWrite)
        WriteCompleted(success, bytes);
    else
        FatalError();
}

void ZVHttpClientConnection::AbortTask(TaskType)
{
    FatalError();
}

void ZVHttpClientConnection::ReadCompleted(bool success, unsigned long bytes)
{
    m_reading = false;
    if (success && bytes > 0 && bytes <= m_receive.length() - m_received) {
        m_received += bytes;
        m_bytesReceived += bytes;
        ProcessReceivedData();
    } else if (success && bytes == 0 && m_readUntilClose) {
        m_endOfStream = true;
        ProcessReceivedData();
    } else {
        FatalError();
    }
}

void ZVHttpClientConnection::ReadyForNextChunk()
{
    if (m_handlerThreadSet && pthread_equal(m_handlerThread, pthread_self())) {
        m_handlerThreadSet = false;
        return;
    }
    // Only a paused answer resumes: at any other time a read may be under
    // way, and a second one would fail the connection.
    if (m_paused) {
        m_paused = false;
        ProcessReceivedData();
    }
}

// ---------------------------------------------------------------------------
// The receive loop

// Runs the steps until one waits for bytes, pauses, fails or finds nobody
// left to answer. A call made from inside a handler's callback (a request
// sent from HandleResponse, say) does not nest: it asks the running loop to
// go round once more.
void ZVHttpClientConnection::ProcessReceivedData()
{
    if (m_processing) {
        m_processAgain = true;
        return;
    }
    m_processing = true;
    Next next = Next::Continue;
    while (next == Next::Continue || std::exchange(m_processAgain, false)) {
        next = ProcessStep();
        if (!IsInitialized())
            break;
    }
    m_processing = false;
    m_processAgain = false;
}

ZVHttpClientConnection::Next ZVHttpClientConnection::ProcessStep()
{
    Discard();
    if (std::exchange(m_endOfStream, false)) {
        if (!m_headerPresent || !m_readUntilClose || m_chunkedResponse)
            return Fail();
        return NormalBodyStep(true);
    }
    if (m_handlers.empty() || m_paused)
        return Next::Stop;
    if (!m_headerPresent)
        return HeaderSearchStep();
    return m_chunkedResponse ? ChunkedBodyStep() : NormalBodyStep(false);
}

// Drops what the steps consumed, and ends the answer once all of it is.
void ZVHttpClientConnection::Discard()
{
    bool const bodyDone = m_complete && m_consumed == m_bodyLength;
    if (m_processed == 0 && !bodyDone)
        return;
    if (m_headerPresent) {
        bool ends = !m_chunkedResponse && bodyDone;
        if (m_chunkedResponse) {
            ends = m_chunkHeader && m_lastChunk && m_trailerEnd;
            m_chunkHeader = false;
        }
        if (ends) {
            m_headerPresent = false;
            m_streaming = false;
            m_consumed = 0;
            m_readUntilClose = false;
        }
    }
    if (m_processed == 0)
        return;
    m_received -= m_processed;
    std::memmove(m_receive.data(), m_receive.data() + m_processed, m_received);
    m_processed = 0;
}

ZVHttpClientConnection::Next ZVHttpClientConnection::HeaderSearchStep()
{
    std::size_t const end = textOf(m_receive, m_received).find(kHeaderEnd);
    if (end == std::string_view::npos)
        return m_received >= kZVMaxHttpHeaderBytes ? Fail() : ReadMore(0);
    if (end + kHeaderEnd.size() > kZVMaxHttpHeaderBytes)
        return Fail();
    m_headerPresent = true;
    m_headerLength = end + kHeaderEnd.size();
    return HeaderStep();
}

ZVHttpClientConnection::Next ZVHttpClientConnection::HeaderStep()
{
    if (InterpretHeader() != eRC_Success)
        return Fail();
    m_processed = m_headerLength;
    if (!m_chunkedResponse || m_interim)
        return Next::Continue;
    m_streaming = true;
    if (m_responseCompressed)
        m_inflater.InitializeInflate();
    unsigned long const epoch = EnterCallback();
    long const code = m_handlers.front()->StartHandlingChunkedResponse(m_parser.GetResponseCode(), 0);
    return AfterStreamingCallback(code, epoch);
}

unsigned long ZVHttpClientConnection::InterpretHeader()
{
    unsigned long const parsed = m_parser.Parse(m_receive.data(), m_headerLength);
    if (parsed != eRC_Success)
        return parsed;
    InterpretConnectionFields();
    unsigned long const bodyResult = ReadBodyLength();
    if (bodyResult != eRC_Success)
        return bodyResult;
    if (HasNoBody()) {
        m_chunkedResponse = false;
        m_bodyLength = 0;
    }
    m_responseCompressed = equalsIgnoringCase(m_parser.GetFieldValue("Content-Encoding"), "deflate") ||
                           equalsIgnoringCase(m_parser.GetFieldValue("Content-Encoding"), "zvdeflate");
    m_serverAcceptsCompression = serverAcceptsCompression(m_parser.GetFieldValue("Server"));
    unsigned long const status = m_parser.GetResponseCode();
    m_interim = status >= 100 && status <= 199;
    if (m_tlsControl != nullptr && status == 101)
        ApplyUpgrade();
    m_readUntilClose = status == 200 && m_parser.GetFieldValue("Content-Length") == nullptr && !m_chunkedResponse &&
                       m_connectionClose && !HasNoBody();
    m_complete = false;
    m_chunkHeader = false;
    m_chunkDataOffset = 0;
    m_lastChunk = false;
    m_trailerEnd = false;
    m_consumed = 0;
    m_streaming = false;
    return eRC_Success;
}

void ZVHttpClientConnection::InterpretConnectionFields()
{
    if (m_connectionClose)
        return;
    m_connectionClose = m_parser.ClosesConnection();
}

// Chunked when the last transfer coding says so; otherwise the strictly
// read Content-Length, or nothing. Both at once are malformed: which one
// ends the body would be the reader's guess.
unsigned long ZVHttpClientConnection::ReadBodyLength()
{
    char const* const transferEncoding = m_parser.GetFieldValue("Transfer-Encoding");
    m_chunkedResponse = transferEncoding != nullptr && lastCodingIsChunked(transferEncoding);
    m_bodyLength = 0;
    if (transferEncoding != nullptr && m_parser.GetFieldValue("Content-Length") != nullptr)
        return eRC_MalformedResponseHeader;
    if (m_chunkedResponse)
        return eRC_Success;
    std::optional<std::uint64_t> length;
    unsigned long const result = m_parser.GetContentLength(length);
    m_bodyLength = length.value_or(0);
    return result;
}

// Answers to HEAD, and 1xx, 204 and 304 answers, end with their header
// whatever length they announce.
bool ZVHttpClientConnection::HasNoBody() const
{
    unsigned long const status = m_parser.GetResponseCode();
    return (status >= 100 && status <= 199) || status == 204 || status == 304 ||
           (!m_bodiless.empty() && m_bodiless.front());
}

// Under the strict rule a 101 counts only after a request that asked for an
// upgrade, and never takes TLS away from a connection that has it.
void ZVHttpClientConnection::ApplyUpgrade()
{
    bool const asked = std::exchange(m_upgradeAsked, false);
    bool const toTLS = equalsIgnoringCase(m_parser.GetFieldValue("Upgrade"), "TLS/1.0");
    if (!m_rules.strictUpgrade)
        toTLS ? m_tlsControl->EnableSSL() : m_tlsControl->DisableSSL();
    else if (asked && toTLS)
        m_tlsControl->EnableSSL();
}

// A body with a Content-Length, or one that runs until the peer closes.
ZVHttpClientConnection::Next ZVHttpClientConnection::NormalBodyStep(bool endOfStream)
{
    if (endOfStream) {
        m_bodyLength = m_consumed;
        return Completion();
    }
    unsigned long const n = m_received;
    if (!m_readUntilClose && (m_streaming ? m_consumed >= m_bodyLength : n >= m_bodyLength - m_consumed))
        return Completion();
    if (n == 0)
        return ReadMore(m_readUntilClose ? kBodyReadSize : std::min(kBodyReadSize, m_bodyLength - m_consumed));
    // Bytes past this body's end belong to the next answer.
    unsigned long const piece = m_readUntilClose ? n : std::min(n, m_bodyLength - m_consumed);
    if (m_interim) {
        m_processed = piece;
        m_consumed += piece;
        return Next::Continue;
    }
    if (!m_streaming)
        return StartStreaming();
    m_processed = piece;
    m_consumed += piece;
    return DeliverPiece(m_receive.data(), piece);
}

ZVHttpClientConnection::Next ZVHttpClientConnection::StartStreaming()
{
    m_streaming = true;
    if (m_responseCompressed)
        m_inflater.InitializeInflate();
    unsigned long const announced = m_readUntilClose ? 0 : m_bodyLength;
    unsigned long const epoch = EnterCallback();
    long const code = m_handlers.front()->StartHandlingChunkedResponse(m_parser.GetResponseCode(), announced);
    return AfterStreamingCallback(code, epoch);
}

ZVHttpClientConnection::Next ZVHttpClientConnection::DeliverPiece(unsigned char* data, unsigned long length)
{
    if (m_responseCompressed) {
        m_inflated.SetLength(0);
        if (m_inflater.ContinueInflate(data, length, m_inflated) != eRC_Success)
            return Fail();
        data = m_inflated.data();
        length = m_inflated.length();
    }
    unsigned long const epoch = EnterCallback();
    long const code = m_handlers.front()->HandleResponseChunk(length, data);
    return AfterStreamingCallback(code, epoch);
}

// The answer is all here (or, streamed, all delivered): its handler leaves
// the queue and hears the end.
ZVHttpClientConnection::Next ZVHttpClientConnection::Completion()
{
    m_complete = true;
    if (m_interim) {
        m_processed = m_bodyLength - m_consumed;
        m_consumed = m_bodyLength;
        return Next::Continue;
    }
    if (m_streaming)
        return FinishStreamedAnswer();
    m_processed = m_bodyLength;
    m_consumed = m_bodyLength;
    // A body already here is handed over in place.
    unsigned char* data = m_receive.data();
    unsigned long length = m_bodyLength;
    if (m_responseCompressed) {
        m_inflated.SetLength(0);
        if (m_inflater.Inflate(data, length, m_inflated) != eRC_Success)
            return Fail();
        data = m_inflated.data();
        length = m_inflated.length();
    }
    ZVHttpResponseHandlerIf* const handler = TakeFrontHandler();
    unsigned long const epoch = m_epoch;
    return AfterFinalCallback(handler->HandleResponse(m_parser.GetResponseCode(), data, length), epoch);
}

// The inflater is finished while the handler is still queued, so that a
// truncated stream fails it like any other fatal error.
ZVHttpClientConnection::Next ZVHttpClientConnection::FinishStreamedAnswer()
{
    if (m_responseCompressed && m_inflater.FinishInflate() != eRC_Success)
        return Fail();
    ZVHttpResponseHandlerIf* const handler = TakeFrontHandler();
    unsigned long const epoch = m_epoch;
    return AfterFinalCallback(handler->FinishHandlingChunkedResponse(), epoch);
}

ZVHttpClientConnection::Next ZVHttpClientConnection::ChunkedBodyStep()
{
    if (!m_chunkHeader) {
        Next const next = ChunkHeaderStep();
        if (!m_chunkHeader)
            return next;
    }
    return m_bodyLength > 0 ? ChunkDataStep() : TrailerStep();
}

ZVHttpClientConnection::Next ZVHttpClientConnection::ChunkHeaderStep()
{
    std::string_view const text = textOf(m_receive, m_received);
    std::size_t const end = text.find(kZVHttpLineEnd);
    if (end == std::string_view::npos)
        return m_received >= kZVMaxHttpHeaderBytes ? Fail() : ReadMore(0);
    unsigned long size = 0;
    if (end > kZVMaxHttpHeaderBytes || !readChunkSize(text.substr(0, end), size))
        return Fail();
    m_chunkHeader = true;
    m_chunkDataOffset = end + kZVHttpLineEnd.size();
    m_bodyLength = size;
    m_lastChunk = size == 0;
    m_trailerEnd = false;
    return Next::Continue;
}

ZVHttpClientConnection::Next ZVHttpClientConnection::ChunkDataStep()
{
    unsigned long const size = m_bodyLength;
    unsigned long const offset = m_chunkDataOffset;
    unsigned long const needed = offset + size + kZVHttpLineEnd.size();
    if (m_received < needed)
        return ReadMore(needed);
    // Anything but CR LF after the data means the stream lost its framing.
    if (textOf(m_receive, needed).substr(offset + size) != kZVHttpLineEnd)
        return Fail();
    m_processed = needed;
    if (m_interim)
        return Next::Continue;
    return DeliverPiece(m_receive.data() + offset, size);
}

// The last chunk: its trailer (ignored) runs to an empty line.
ZVHttpClientConnection::Next ZVHttpClientConnection::TrailerStep()
{
    std::size_t const from = m_chunkDataOffset - kZVHttpLineEnd.size();
    std::size_t const end = textOf(m_receive, m_received).find(kHeaderEnd, from);
    if (end == std::string_view::npos)
        return m_received - from >= kZVMaxHttpHeaderBytes ? Fail() : ReadMore(0);
    m_trailerEnd = true;
    m_processed = end + kHeaderEnd.size();
    if (m_interim)
        return Next::Continue;
    return FinishStreamedAnswer();
}

// Starts a read into the free part of the receive buffer, made at least
// minLength long (or grown by a step when full).
// A request sent from inside a handler's callback processes the received
// bytes once more, which would ask again for the read already under way
// (and move the buffer it fills).
ZVHttpClientConnection::Next ZVHttpClientConnection::ReadMore(unsigned long minLength)
{
    if (m_reading)
        return Next::Stop;
    unsigned long length = std::max(m_receive.length(), minLength);
    if (minLength == 0 && m_received == length)
        length += kReceiveGrowth;
    if (length != m_receive.length() && m_receive.SetLength(length) != eRC_Success)
        return Fail();
    if (m_io->StartRead(m_receive.length() - m_received, m_receive.data() + m_received) != eRC_Success)
        return Fail();
    m_reading = true;
    return Next::Stop;
}

unsigned long ZVHttpClientConnection::EnterCallback()
{
    m_handlerThread = pthread_self();
    m_handlerThreadSet = true;
    return m_epoch;
}

// After Start or Chunk: the answer goes on only when the handler asked for
// the next piece from inside its callback; otherwise it pauses.
ZVHttpClientConnection::Next ZVHttpClientConnection::AfterStreamingCallback(long code, unsigned long epoch)
{
    if (epoch != m_epoch)
        return Next::Stop;
    if (code != eRC_Success)
        return Fail();
    if (m_handlerThreadSet) {
        m_handlerThreadSet = false;
        m_paused = true;
        return Next::Stop;
    }
    return Next::Continue;
}

ZVHttpClientConnection::Next ZVHttpClientConnection::AfterFinalCallback(long code, unsigned long epoch)
{
    if (epoch != m_epoch)
        return Next::Stop;
    if (code != eRC_Success)
        return Fail();
    return m_handlers.empty() ? Next::Stop : Next::Continue;
}

ZVHttpResponseHandlerIf* ZVHttpClientConnection::TakeFrontHandler()
{
    ZVHttpResponseHandlerIf* const handler = m_handlers.front();
    m_handlers.pop_front();
    m_bodiless.pop_front();
    return handler;
}

// ---------------------------------------------------------------------------
// Failure

ZVHttpClientConnection::Next ZVHttpClientConnection::Fail()
{
    FatalError();
    return Next::Stop;
}

// The whole connection fails: its owner hears it once, then everyone still
// waiting, oldest first. The owner tears the stack down later, from a task
// of its own, so that no object whose callback is running is destroyed.
void ZVHttpClientConnection::FatalError()
{
    if (m_terminator == nullptr)
        return;
    ++m_epoch;
    m_terminator->Terminate();
    while (!m_notifiers.empty()) {
        ZVHttpRequestNotifierIf* const notifier = m_notifiers.front();
        m_notifiers.pop_front();
        if (notifier != nullptr)
            notifier->FatalError();
    }
    while (!m_handlers.empty())
        TakeFrontHandler()->FatalError();
}
