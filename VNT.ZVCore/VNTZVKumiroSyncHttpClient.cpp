/*
 * Runs one synchronous HTTP request at a time over a connection borrowed from a pool, and is
 * itself the engine's response handler and notifier. The public setters store settings for the
 * next request. DoRequest borrows a connection and sends through Exchange and Attempt. It then
 * waits in DoPendingIO and reads the result from m_ioCode, m_requestCode and m_status, which the
 * engine's calls to ReadyForNextChunk, the response handlers and FatalError have filled in.
 * Finally it releases the connection and resets the settings. When no pool is given, the client
 * builds a private trivial pool over the same parameters.
 */
#include "VNTZVKumiroSyncHttpClient.h"

#include "VNTResultCodes.h"
#include "ZVHttpStatus.h"
#include "ZVIOBuffer.h"
#include "ZVIODeadline.h"

#include <map>
#include <utility>

namespace VNTZVCore {

namespace {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

// Used when no time-out is set, and restored after every request.
constexpr unsigned long kDefaultTimeoutSeconds = 15;
// Upper bound for the body buffer: a known size up to this gets a buffer of exactly that size,
// while larger or chunked bodies are read in pieces of at most this many bytes.
constexpr unsigned long kBodyPieceBytes = 1048576;

// Makes the base path join with a path that begins with a slash: "/" and "" give "", "api/" gives
// "/api", and "/api" stays as it is. Only one trailing slash is removed, so "api//" gives "/api/".
std::string normalisedBase(std::string base)
{
    if (base == "/")
        return {};
    if (!base.empty() && base.front() != '/')
        base.insert(0, "/");
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

} // namespace

class ZVKumiroSyncHttpClient_Impl final : public ZVHttpResponseHandlerIf,
                                          public ZVHttpRequestNotifierIf,
                                          public ZVHttpNotifierIf
{
public:
    using Fields = std::map<std::string, std::string>;

    ZVKumiroSyncHttpClient_Impl(std::shared_ptr<ILogger> logger, bool successTracing,
                                ZVKumiroConnectionParametersIf const& parameters, ZVKumiroSyncConnectionPoolIf* pool);

    unsigned long DoRequest(std::string const& method, std::string const& path);

    unsigned long StartHandlingChunkedResponse(unsigned long status, unsigned long contentLength) override;
    unsigned long HandleResponseChunk(unsigned long length, void* data) override;
    unsigned long FinishHandlingChunkedResponse() override;
    unsigned long HandleResponse(unsigned long status, void* data, unsigned long length) override;
    void FatalError() override;
    void ReadyForNextRequest() override {}
    void ReadyForNextChunk() override;

    std::shared_ptr<ILogger> m_logger;
    ZVKumiroConnectionParameters m_parameters;
    std::unique_ptr<ZVKumiroTrivialSyncConnectionPool> m_ownPool;
    ZVKumiroSyncConnectionPoolIf* m_pool;
    std::string m_baseUrl;

    bool m_disconnectAfter = false;
    unsigned long m_timeoutSeconds = kDefaultTimeoutSeconds;
    VNT::Cancellation::Token m_token = VNT::Cancellation::Token::none();
    ZVSyncDataReaderIf* m_provider = nullptr;
    ZVSyncDataWriterIf* m_processor = nullptr;
    Fields m_requestHeaders;

    // Results of the last attempt: the wait's code, the first request-handling failure and the
    // HTTP status. Attempt zeroes all three at its start.
    unsigned long m_ioCode = 0;
    unsigned long m_requestCode = 0;
    unsigned long m_status = 0;
    Fields m_responseHeaders;

private:
    unsigned long Exchange(ZVKumiroSyncConnectionIf& connection, std::string const& method, std::string const& url);
    unsigned long Attempt(std::string const& method, std::string const& url);
    unsigned long AddRequestFields();
    unsigned long StartBody(std::string const& method, std::string const& url);
    unsigned long Outcome();
    bool MayRetry(bool reused, unsigned long code) const;
    unsigned long SendNextPiece();
    void FailBody(char const* what);
    void TakeAnswerHead(unsigned long status);
    void ResetRequestSettings();

    // The connection of the request in progress, which the callbacks use; it is null outside
    // DoRequest.
    ZVKumiroSyncConnectionIf* m_current = nullptr;
    ZVIOBuffer m_body{ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep};
    // Announced size (0: chunked) and bytes handed to the engine so far.
    unsigned long m_bodySize = 0;
    unsigned long m_bodySent = 0;
    bool m_bodyFault = false;
    // The connection's received bytes when the attempt began.
    unsigned long long m_receivedBefore = 0;
    // Ends the wait at once when the request itself has gone wrong.
    VNT::Cancellation::TokenSource m_abort;
};

ZVKumiroSyncHttpClient_Impl::ZVKumiroSyncHttpClient_Impl(std::shared_ptr<ILogger> logger, bool successTracing,
                                                         ZVKumiroConnectionParametersIf const& parameters,
                                                         ZVKumiroSyncConnectionPoolIf* pool)
    : m_logger(std::move(logger)), m_parameters(parameters), m_pool(pool)
{
    // With a null pool the client owns a one-connection pool for its own parameters, and that
    // connection is kept between requests.
    if (m_pool == nullptr) {
        m_ownPool = std::make_unique<ZVKumiroTrivialSyncConnectionPool>(m_parameters, m_logger, successTracing);
        m_pool = m_ownPool.get();
    }
}

unsigned long ZVKumiroSyncHttpClient_Impl::DoRequest(std::string const& method, std::string const& path)
{
    // The limit is the whole request's, connect and TLS handshake included:
    // a server that sends a byte before each wait runs out must not hold
    // the request any longer.
    ZVIODeadlineScope const deadline{std::chrono::seconds(m_timeoutSeconds)};
    // A slash is added only when the path lacks one: base "/api" with "v1/x" gives "/api/v1/x",
    // and with an empty path gives just "/api".
    std::string const url = m_baseUrl + (!path.empty() && path.front() != '/' ? "/" : "") + path;
    ZVKumiroSyncConnectionIf* const connection = m_pool->GetConnection(m_parameters);
    unsigned long code = eRC_ConnectionFailed;
    if (connection == nullptr) {
        LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Warning, "no connection to ",
                   m_parameters.Server(), " to send ", method, " to ", url);
    } else {
        m_current = connection;
        code = Exchange(*connection, method, url);
        // A connection left in the middle of an exchange cannot carry another.
        if (code != eRC_Success && code != eRC_HttpStatusNotOK)
            connection->Disconnect();
        m_current = nullptr;
        // The connection goes back even after a failure. The shared pool then deletes a
        // disconnected one, and the trivial pool keeps it unconnected until its next use.
        m_pool->ReleaseConnection(connection);
    }
    // Settings last for one request only, whatever its outcome, including when no connection was
    // lent.
    ResetRequestSettings();
    return code;
}

unsigned long ZVKumiroSyncHttpClient_Impl::Exchange(ZVKumiroSyncConnectionIf& connection, std::string const& method,
                                                    std::string const& url)
{
    // Reuse is judged before connecting: only a connection already up and not asked to close
    // counts as kept-alive, and only such a connection may be retried.
    bool const reused = connection.IsConnected() && !connection.GetConnection()->IsConnectionCloseRequired();
    unsigned long code = connection.ConnectIfNecessary();
    if (code != eRC_Success)
        return code;
    code = Attempt(method, url);
    if (!MayRetry(reused, code))
        return code;
    LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug, "kept-alive connection broke, sending ",
               method, " to ", url, " again");
    // At most one retry, on a freshly built connection; its result is final.
    code = connection.Reconnect();
    return code != eRC_Success ? code : Attempt(method, url);
}

// Only a kept-alive connection that broke before any byte of the answer
// came (a part of its head is an answer begun) may have been closed by the
// server before it read the request; on a fresh
// connection the server may have acted on it, and a time-out or a
// cancellation says nothing about whether it did.
bool ZVKumiroSyncHttpClient_Impl::MayRetry(bool reused, unsigned long code) const
{
    return code == eRC_ConnectionFailed && reused && m_ioCode != eRC_Timeout &&
           m_current->BytesReceived() == m_receivedBefore && !m_bodyFault;
}

unsigned long ZVKumiroSyncHttpClient_Impl::Attempt(std::string const& method, std::string const& url)
{
    // Each attempt starts from clean results and a new byte baseline, so a retry's outcome is not
    // mixed with the first attempt's.
    m_ioCode = m_requestCode = m_status = 0;
    m_responseHeaders.clear();
    m_bodyFault = false;
    m_receivedBefore = m_current->BytesReceived();
    if (unsigned long const added = AddRequestFields(); added != eRC_Success)
        return added;
    // A new source for each attempt, linked to the caller's token, so that both the caller's
    // cancellation and FailBody's cancel end this attempt's wait.
    m_abort = VNT::Cancellation::TokenSource::createLinkedTokenSource(m_token, VNT::Cancellation::Token::none());
    LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug, "sending ", method, " to ", url);
    if (unsigned long const started = StartBody(method, url); started != eRC_Success)
        return started;
    // The wait's code is stored for both Outcome and MayRetry to read.
    m_ioCode = m_current->GetIOController()->DoPendingIO(m_timeoutSeconds, m_abort.getToken());
    return Outcome();
}

// A request without a field its caller set (a line break in a value) is
// another request than asked for: it is not sent at all. The fields the
// engine took already go with the connection, which is dropped.
unsigned long ZVKumiroSyncHttpClient_Impl::AddRequestFields()
{
    for (auto const& [name, value] : m_requestHeaders) {
        if (m_current->GetConnection()->AddHeaderField(name.c_str(), value.c_str()) != 0) {
            LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Error, "the header field ", name,
                       " cannot be sent, refusing the request");
            return eRC_InvalidArgument;
        }
    }
    return eRC_Success;
}

unsigned long ZVKumiroSyncHttpClient_Impl::StartBody(std::string const& method, std::string const& url)
{
    // The provider is used only when it reports data. Its ResetDataReader result becomes the
    // announced size, and 0 means the body goes out chunked.
    bool const hasBody = m_provider != nullptr && m_provider->hasData();
    m_bodySize = hasBody ? m_provider->ResetDataReader() : 0;
    m_bodySent = 0;
    // Example: a 300-byte body gets a 300-byte buffer, while a 5000000-byte or unknown-size body
    // gets 1048576. With no body the buffer is set to zero length.
    unsigned long const room = m_bodySize >= 1 && m_bodySize <= kBodyPieceBytes ? m_bodySize : kBodyPieceBytes;
    // A failed resize fails the request before anything is sent.
    if (m_body.SetLength(hasBody ? room : 0) != 0)
        return eRC_OutOfMemory;
    bool const chunked = hasBody && m_bodySize == 0;
    return m_current->GetConnection()->StartRequest(method.c_str(), url.c_str(), m_disconnectAfter, this, this, this,
                                                    chunked, m_bodySize);
}

// A lying body provider is its own failure, not the connection's, whatever
// the wait that it cut short returned.
unsigned long ZVKumiroSyncHttpClient_Impl::Outcome()
{
    if (m_bodyFault)
        return eRC_InvalidArgument;
    // Any nonzero wait code becomes connection failed, and the raw code stays in m_ioCode for
    // GetIOErrorCode.
    if (m_ioCode != eRC_Success) {
        LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug,
                   "Communications failed with IO error code ", m_ioCode);
        return eRC_ConnectionFailed;
    }
    if (m_requestCode != eRC_Success) {
        LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug, "Got request handling error code ",
                   m_requestCode);
        return m_requestCode;
    }
    LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug, "Got HTTP response code ", m_status);
    // A completed exchange with a non-success status gets its own code, which DoRequest does not
    // treat as a broken connection.
    return zvHttpStatusIsSuccess(m_status) ? eRC_Success : eRC_HttpStatusNotOK;
}

void ZVKumiroSyncHttpClient_Impl::ReadyForNextChunk()
{
    // After the first failure nothing more is sent or ended, so the first code is the one kept.
    if (m_requestCode != eRC_Success)
        return;
    // With no provider, or no data left, the request is ended; otherwise the next piece is sent.
    m_requestCode =
        m_provider != nullptr && m_provider->hasData() ? SendNextPiece() : m_current->GetConnection()->EndRequest();
}

// A known size goes out with Content-Length: a provider that delivers more
// or less would leave the server reading a different request than sent.
unsigned long ZVKumiroSyncHttpClient_Impl::SendNextPiece()
{
    // length goes in as the buffer's room and comes back as the number of bytes the provider
    // wrote.
    unsigned long length = m_body.length();
    bool const more = m_provider->ReadData(m_body.data(), length);
    bool const sized = m_bodySize != 0;
    // Example: with 1000 announced and 600 sent, a 500-byte piece exceeds the 400 left and fails
    // the body. A piece longer than the buffer fails whether the size is known or not.
    if (more && (length > m_body.length() || (sized && length > m_bodySize - m_bodySent))) {
        FailBody("more than");
        return m_requestCode;
    }
    // With 1000 announced and only 600 sent when the provider runs dry, the body fails. A chunked
    // body (size 0) simply ends.
    if (!more && sized && m_bodySent != m_bodySize) {
        FailBody("less than");
        return m_requestCode;
    }
    if (!more)
        return m_current->GetConnection()->EndRequest();
    // Counted before sending, so the checks above see every byte handed to the engine.
    m_bodySent += length;
    return m_current->GetConnection()->ContinueRequest(length, m_body.data());
}

void ZVKumiroSyncHttpClient_Impl::FailBody(char const* what)
{
    LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Error, "the body provider delivered ", what, " the ",
               m_bodySize, " bytes it announced");
    // The flag makes Outcome report InvalidArgument and rules out a retry, whatever code the
    // cut-short wait returns.
    m_bodyFault = true;
    m_requestCode = eRC_InvalidArgument;
    m_abort.cancel();
}

// The first failure is the one to report: a lying body provider's request is
// failed by the client itself, and the connection's end follows from that.
void ZVKumiroSyncHttpClient_Impl::FatalError()
{
    if (m_requestCode == eRC_Success)
        m_requestCode = eRC_ConnectionFailed;
}

void ZVKumiroSyncHttpClient_Impl::TakeAnswerHead(unsigned long status)
{
    m_status = status;
    // A name that arrives twice keeps its last value.
    m_current->GetConnection()->GetAllHeaderFields(
        [this](char const* name, char const* value) { m_responseHeaders[name] = value; });
}

// The announced length is not used, because the body comes in chunks.
unsigned long ZVKumiroSyncHttpClient_Impl::StartHandlingChunkedResponse(unsigned long status, unsigned long)
{
    TakeAnswerHead(status);
    if (m_processor != nullptr)
        m_processor->StartData();
    // Asks for the first chunk; each chunk handled below asks for the next one.
    m_current->GetConnection()->ReadyForNextChunk();
    return eRC_Success;
}

unsigned long ZVKumiroSyncHttpClient_Impl::HandleResponseChunk(unsigned long length, void* data)
{
    if (m_processor != nullptr)
        m_processor->WriteData(static_cast<unsigned char const*>(data), length);
    m_current->GetConnection()->ReadyForNextChunk();
    return eRC_Success;
}

unsigned long ZVKumiroSyncHttpClient_Impl::FinishHandlingChunkedResponse()
{
    if (m_processor != nullptr)
        m_processor->EndData();
    return eRC_Success;
}

// A whole answer arrives at once and is passed to the processor as a single start, write and end.
unsigned long ZVKumiroSyncHttpClient_Impl::HandleResponse(unsigned long status, void* data, unsigned long length)
{
    TakeAnswerHead(status);
    if (m_processor != nullptr) {
        m_processor->StartData();
        m_processor->WriteData(static_cast<unsigned char const*>(data), length);
        m_processor->EndData();
    }
    return eRC_Success;
}

// The base URL is not reset and carries over to later requests.
void ZVKumiroSyncHttpClient_Impl::ResetRequestSettings()
{
    m_disconnectAfter = false;
    m_timeoutSeconds = kDefaultTimeoutSeconds;
    m_token = VNT::Cancellation::Token::none();
    m_provider = nullptr;
    m_processor = nullptr;
    m_requestHeaders.clear();
}

ZVKumiroSyncHttpClient::ZVKumiroSyncHttpClient(std::shared_ptr<ILogger> logger, bool successTracing,
                                               ZVKumiroConnectionParametersIf const& parameters,
                                               ZVKumiroSyncConnectionPoolIf* pool)
    : m_impl(std::make_unique<ZVKumiroSyncHttpClient_Impl>(std::move(logger), successTracing, parameters, pool))
{
}

ZVKumiroSyncHttpClient::~ZVKumiroSyncHttpClient() = default;
// After a move the source has no implementation and may only be destroyed or assigned to.
ZVKumiroSyncHttpClient::ZVKumiroSyncHttpClient(ZVKumiroSyncHttpClient&& other) noexcept = default;
ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::operator=(ZVKumiroSyncHttpClient&& other) noexcept = default;

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetBaseURL(std::string const& baseUrl)
{
    m_impl->m_baseUrl = normalisedBase(baseUrl);
    return *this;
}

std::string ZVKumiroSyncHttpClient::GetBaseURL() const
{
    return m_impl->m_baseUrl;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetDisconnectAfterNextRequest(bool disconnect)
{
    m_impl->m_disconnectAfter = disconnect;
    return *this;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetTimeoutInSecondsForNextRequest(unsigned long seconds)
{
    m_impl->m_timeoutSeconds = seconds;
    return *this;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetCancellationTokenForNextRequest(VNT::Cancellation::Token token)
{
    m_impl->m_token = std::move(token);
    return *this;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetRequestBodyProvider(ZVSyncDataReaderIf* provider)
{
    m_impl->m_provider = provider;
    return *this;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetResponseBodyProcessor(ZVSyncDataWriterIf* processor)
{
    m_impl->m_processor = processor;
    return *this;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::AddRequestHeader(std::string const& name, std::string const& value)
{
    // A repeated name replaces the earlier value, and fields go out in name order.
    m_impl->m_requestHeaders[name] = value;
    return *this;
}

unsigned long ZVKumiroSyncHttpClient::DoRequest(std::string const& method, std::string const& path) const
{
    return m_impl->DoRequest(method, path);
}

unsigned long ZVKumiroSyncHttpClient::GetIOErrorCode() const
{
    // Zero when the last attempt stopped before its wait. When DoRequest made no attempt at all,
    // this and the status still hold an earlier request's values.
    return m_impl->m_ioCode;
}

unsigned long ZVKumiroSyncHttpClient::GetResponseCode() const
{
    return m_impl->m_status;
}

bool ZVKumiroSyncHttpClient::GetResponseHeader(std::string const& name, std::string& value) const
{
    // The lookup is exact and case-sensitive; an absent field returns false and sets value to
    // empty.
    auto const found = m_impl->m_responseHeaders.find(name);
    value = found != m_impl->m_responseHeaders.end() ? found->second : std::string();
    return found != m_impl->m_responseHeaders.end();
}

void ZVKumiroSyncHttpClient::GetAllResponseHeaders(
    std::function<void(std::string const&, std::string const&)> const& fn) const
{
    for (auto const& [name, value] : m_impl->m_responseHeaders)
        fn(name, value);
}

} // namespace VNTZVCore
