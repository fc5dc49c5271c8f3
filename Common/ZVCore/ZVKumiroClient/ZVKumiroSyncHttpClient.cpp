/*
 * Implements the blocking request client on a connection lent by a pool. The public setters only
 * write the next request's inputs, and the getters read results kept from the last request.
 * DoRequest snapshots those inputs into a Request and resets them, borrows a connection, and hands
 * over to runOn. runOn connects, sets up the bearer token, and calls attempt, once more after a
 * permitted reconnect and again for each token renewal. During DoPendingIO the engine calls back
 * into this object: ReadyForNextChunk pulls body pieces, and the response handlers record the
 * status and headers and feed the sink.
 */
#include "ZVKumiroSyncHttpClient.h"

#include "ZVHttpStatus.h"
#include "ZVIOBuffer.h"
#include "ZVIODeadline.h"
#include "ZVKumiroResendRule.h"
#include "ZVKumiroSyncConnectionPool.h"
#include "ZVResponseHeaders.h"
#include "ZVResultCodes.h"
#include "ZVTraceIf.h"
#include "ZVWireText.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <utility>

namespace {

using VNT::SecurityFramework::ITokenProvider;

constexpr unsigned long kDefaultTimeoutSeconds = 15;
// 0x100000 is 1,048,576 bytes: the largest piece the body buffer is sized to.
constexpr unsigned long kMaxPieceBytes = 0x100000;
constexpr char kAuthorization[] = "Authorization";
// The trailing space is part of the prefix. It is put in front of each fetched token and is also
// the text a challenge must start with.
constexpr char kBearer[] = "Bearer ";

using Fields = std::map<std::string, std::string>;

} // namespace

// Named, not anonymous: the client's implementation class has external
// linkage and holds one.
namespace zvKumiroSyncHttpClientDetail {

// What the caller set for the next request; back to these defaults after
// each one.
struct NextRequest
{
    // Copied into the Request and reset by DoRequest's std::exchange, so each of these applies to
    // one request only.
    bool disconnectAfter = false;
    unsigned long timeoutSeconds = kDefaultTimeoutSeconds;
    ZVSyncDataReaderIf* body = nullptr;
    ZVSyncDataWriterIf* sink = nullptr;
    Fields fields;
    // Stored inverted: SetAutomaticRequestCompression(true) leaves this false.
    bool noRequestCompression = false;
    bool noResponseCompression = false;
    // Empty means DoRequest derives the key from the method and the path.
    std::string tokenKey;
};

} // namespace zvKumiroSyncHttpClientDetail

namespace {

// Fixed for every attempt of one DoRequest, so a resend or a token retry repeats the same method,
// URL, headers and body source.
struct Request
{
    std::string method;
    std::string url;
    zvKumiroSyncHttpClientDetail::NextRequest inputs;
    // The bearer token's cache key: the caller's, or the method and the
    // path without its query.
    std::string tokenKey;
};

// The scope of a Bearer challenge: the text between the quotes after
// "scope=", empty when the challenge names none.
std::string challengedScope(std::string const& challenge)
{
    static constexpr char kScope[] = "scope=\"";
    std::size_t const at = challenge.find(kScope);
    if (at == std::string::npos)
        return {};
    // sizeof counts the terminating null, so 1 is taken off. For `Bearer realm="r", scope="read
    // write"`, from points just past `scope="` and to at the next quote, which gives "read write".
    // Without a closing quote the rest of the text is returned.
    std::size_t const from = at + sizeof kScope - 1;
    std::size_t const to = challenge.find('"', from);
    return challenge.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The bearer token of one request and the new tokens it may still ask for.
// Token texts never reach a trace.
class BearerToken
{
public:
    // A null provider makes the token inactive; begin and renewAfter dereference it and must not
    // be called then.
    BearerToken(ITokenProvider* provider, bool tracing) : m_provider(provider), m_tracing(tracing) {}

    bool active() const { return m_provider != nullptr; }
    std::string const& value() const { return m_token; }
    void begin(std::string const& key);
    // Whether the request goes out again, after an answer of this status
    // with this challenge (null: none).
    bool renewAfter(unsigned long status, char const* challenge);

private:
    bool fetch(std::string const& scope, char const* failure);
    void trace(char const* text) const
    {
        zvTraceIf(m_tracing, eZVSeverityTrace, [&](ZVTrace& record) { record << text; });
    }

    ITokenProvider* m_provider;
    bool m_tracing;
    std::string m_key;
    std::string m_token;
    // Renewals still allowed: 2 after a cached token, 1 after a fresh fetch, and 0 when the first
    // fetch failed.
    int m_retries = 0;
};

void BearerToken::begin(std::string const& key)
{
    m_key = key;
    if (m_provider->TryGetCachedToken(m_key, m_token)) {
        trace("using cached token");
        m_retries = 2;
        return;
    }
    trace("generating new token with no scopes");
    // On failure the token stays empty and no retries are left, so the request goes out without
    // Authorization and is never retried for its token.
    m_retries = fetch({}, "Failed to get a new (initial) token due to error '") ? 1 : 0;
}

bool BearerToken::fetch(std::string const& scope, char const* failure)
{
    try {
        // The "Bearer " prefix is stored with the token, so the cache holds the whole header
        // value.
        m_token = kBearer + m_provider->GetNewToken(scope);
    } catch (std::exception const& error) {
        m_token.clear();
        // Logged at error severity even with tracing off. Only the exception text is written,
        // never the token.
        zvTraceIf(true, eZVSeverityError, [&](ZVTrace& record) { record << failure << error.what() << "'."; });
        return false;
    }
    // Only a successful fetch reaches the cache.
    m_provider->SetCachedToken(m_key, m_token);
    return true;
}

bool BearerToken::renewAfter(unsigned long status, char const* challenge)
{
    if (m_retries == 0) {
        trace("no retries remaining");
        return false;
    }
    // A retry is spent whenever any remain, even when the status or challenge then rules out a
    // renewal.
    --m_retries;
    if (status != 401 && status != 403) {
        trace("not a 401 or 403, not retrying");
        return false;
    }
    // On 401 or 403 the cached token is dropped before the challenge is checked, so the next begin
    // with this key fetches a new token even when this request is not retried.
    m_provider->SetCachedToken(m_key, {});
    if (challenge == nullptr) {
        trace("no WWW-Authenticate header, not retrying");
        return false;
    }
    // The substr clamps, so a challenge shorter than 7 characters simply compares unequal. The
    // comparison is case-sensitive.
    if (std::string_view(challenge).substr(0, sizeof kBearer - 1) != kBearer) {
        trace("authenticate type is not Bearer, not retrying");
        return false;
    }
    std::string const scope = challengedScope(challenge);
    zvTraceIf(m_tracing, eZVSeverityTrace,
              [&](ZVTrace& record) { record << "requesting new token with scope '" << scope.c_str() << "'"; });
    // A failed fetch leaves the token empty and returns false, which ends the retry loop.
    return fetch(scope, "Failed to get a new token due to error '");
}

} // namespace

// The engine gets this object three times in StartRequest, as response handler, request notifier
// and notifier. The public members are read and written directly by ZVKumiroSyncHttpClient.
class ZVKumiroSyncHttpClient_Impl final : private ZVHttpResponseHandlerIf,
                                          private ZVHttpRequestNotifierIf,
                                          private ZVHttpNotifierIf
{
public:
    ZVKumiroSyncHttpClient_Impl(ZVKumiroConnectionParametersIf const& settings, ZVKumiroSyncConnectionPoolIf* pool);

    unsigned long DoRequest(std::string const& method, std::string const& path);
    void setBaseURL(std::string const& url);

    std::string m_baseUrl;
    ITokenProvider* m_tokenProvider = nullptr;
    zvKumiroSyncHttpClientDetail::NextRequest m_next;
    unsigned long m_ioResult = 0;
    unsigned long m_status = 0;
    ZVResponseHeaders m_answerFields;

private:
    std::string urlFor(std::string const& path) const;
    unsigned long runOn(ZVKumiroSyncConnectionIf& connection, Request const& request);
    unsigned long attempt(Request const& request, BearerToken const& token);
    unsigned long sendFields(Request const& request, BearerToken const& token);
    unsigned long startBody(Request const& request);
    unsigned long outcome();
    void trace(char const* text, unsigned long code = 0, bool withCode = false) const;
    // Valid only while m_current is set, that is, inside runOn.
    ZVHttpClientConnectionIf* engine() { return m_current->GetConnection(); }
    void keepAnswerFields();

    long StartHandlingChunkedResponse(unsigned long status, unsigned long totalLength) override;
    long HandleResponseChunk(unsigned long length, void* data) override;
    long FinishHandlingChunkedResponse() override;
    long HandleResponse(unsigned long status, void* data, unsigned long length) override;
    // Reported by outcome only when DoPendingIO itself returned 0.
    void FatalError() override { m_error = eRC_ConnectionFailed; }
    void ReadyForNextRequest() override {}
    void ReadyForNextChunk() override;

    // Declared before m_ownPool so it is built first; the trivial pool is constructed from this
    // copy.
    ZVKumiroConnectionParameters m_settings;
    std::unique_ptr<ZVKumiroTrivialSyncConnectionPool> m_ownPool;
    ZVKumiroSyncConnectionPoolIf* m_pool;
    ZVKumiroSyncConnectionIf* m_current = nullptr;
    unsigned long m_error = 0;
    // The connection's received byte count before the current attempt, which zvKumiroMayResend
    // uses to tell whether any of the answer arrived.
    unsigned long long m_receivedBefore = 0;
    // The request body in progress: its source, whether it goes chunked,
    // and, when it does not, how many of the announced bytes are still due.
    ZVSyncDataReaderIf* m_body = nullptr;
    ZVSyncDataWriterIf* m_sink = nullptr;
    bool m_chunked = false;
    unsigned long m_remaining = 0;
    ZVIOBuffer m_piece;
};

// Without a pool, the client makes its own trivial pool, and m_pool points into it; the member
// order makes m_ownPool ready before m_pool reads it.
ZVKumiroSyncHttpClient_Impl::ZVKumiroSyncHttpClient_Impl(ZVKumiroConnectionParametersIf const& settings,
                                                         ZVKumiroSyncConnectionPoolIf* pool)
    : m_settings(settings),
      m_ownPool(pool == nullptr ? std::make_unique<ZVKumiroTrivialSyncConnectionPool>(m_settings) : nullptr),
      m_pool(pool != nullptr ? pool : m_ownPool.get()), m_piece(4096, 16UL * 1024 * 1024)
{
}

void ZVKumiroSyncHttpClient_Impl::setBaseURL(std::string const& url)
{
    // Examples: "/" becomes "", "api/" becomes "/api", "/api" is kept as is, and "" stays empty.
    std::string base = url == "/" ? std::string() : url;
    if (!base.empty() && base.front() != '/')
        base.insert(base.begin(), '/');
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    m_baseUrl = std::move(base);
}

std::string ZVKumiroSyncHttpClient_Impl::urlFor(std::string const& path) const
{
    // With base "/api": "v1?x" gives "/api/v1?x", "/v1" gives "/api/v1", and "" gives "/api". With
    // no base, "v1" gives "/v1".
    return m_baseUrl + (!path.empty() && path.front() != '/' ? "/" : "") + path;
}

void ZVKumiroSyncHttpClient_Impl::trace(char const* text, unsigned long code, bool withCode) const
{
    zvTraceIf(m_settings.EnableTracing(), eZVSeverityTrace, [&](ZVTrace& record) {
        record << text;
        if (withCode)
            record << static_cast<long>(code);
    });
}

unsigned long ZVKumiroSyncHttpClient_Impl::DoRequest(std::string const& method, std::string const& path)
{
    // The inputs are taken and reset before anything can fail, so even a request that gets no
    // connection clears them.
    Request request{method, urlFor(path), std::exchange(m_next, {}), {}};
    // The limit is the whole request's, connect, streamed bodies and answer
    // included: a server that sends a byte before each wait runs out must
    // not hold the request any longer.
    ZVIODeadlineScope const deadline{std::chrono::seconds(request.inputs.timeoutSeconds)};
    // Built from the path as given, not from the based URL: "GET" and "/items?id=3" give "GET
    // /items".
    request.tokenKey =
        request.inputs.tokenKey.empty() ? method + " " + path.substr(0, path.find('?')) : request.inputs.tokenKey;
    // Cleared up front so an early return shows no results from the previous request.
    m_ioResult = m_status = m_error = 0;
    m_answerFields.Clear();
    ZVKumiroSyncConnectionIf* const lent = m_pool->GetConnection(m_settings);
    if (lent == nullptr) {
        trace("no connection to send on");
        return eRC_ConnectionFailed;
    }
    // Whatever code runOn returns, the lent connection goes back to the pool.
    unsigned long const code = runOn(*lent, request);
    m_pool->ReleaseConnection(lent);
    return code;
}

unsigned long ZVKumiroSyncHttpClient_Impl::runOn(ZVKumiroSyncConnectionIf& connection, Request const& request)
{
    bool const reused = zvKumiroConnectionIsReused(connection);
    unsigned long code = connection.ConnectIfNecessary();
    // A connect failure returns before m_current is set and before any token is fetched.
    if (code != 0)
        return code;
    // Must be set before attempt: engine() and every engine callback go through it.
    m_current = &connection;
    BearerToken token(m_tokenProvider, m_settings.EnableTracing());
    if (token.active())
        token.begin(request.tokenKey);
    code = attempt(request, token);
    // At most one resend, only for a connection failure and only when zvKumiroMayResend allows it.
    // The same token is used again.
    if (code == eRC_ConnectionFailed && zvKumiroMayResend(reused, m_ioResult, connection, m_receivedBefore)) {
        code = connection.Reconnect();
        if (code == 0)
            code = attempt(request, token);
    }
    // Each pass spends one of the token's retries, so at most two extra attempts follow. The
    // status and challenge come from the latest attempt.
    while (code == eRC_HttpStatusNotOK && token.active() &&
           token.renewAfter(m_status, engine()->GetHeaderField("WWW-Authenticate")))
        code = attempt(request, token);
    // Cleared so a callback arriving after the request does nothing.
    m_current = nullptr;
    return code;
}

unsigned long ZVKumiroSyncHttpClient_Impl::attempt(Request const& request, BearerToken const& token)
{
    // Reset on each attempt, so a retry's results replace the failed attempt's.
    m_ioResult = m_status = m_error = 0;
    m_receivedBefore = m_current->BytesReceived();
    m_answerFields.Clear();
    unsigned long code = sendFields(request, token);
    if (code == 0)
        code = startBody(request);
    if (code == 0) {
        trace(("sending " + request.method + " to " + request.url).c_str());
        // m_chunked and m_remaining, set by startBody, tell the engine to stream chunked or
        // announce that many bytes.
        code = static_cast<unsigned long>(engine()->StartRequest(
            request.method.c_str(), request.url.c_str(), request.inputs.disconnectAfter, this, this, this, m_chunked,
            m_remaining, request.inputs.noRequestCompression, request.inputs.noResponseCompression));
    }
    if (code != 0)
        return code;
    // The engine's callbacks run inside this call, which returns once the exchange ends or fails.
    m_ioResult = m_current->GetIOController()->DoPendingIO(request.inputs.timeoutSeconds);
    return outcome();
}

unsigned long ZVKumiroSyncHttpClient_Impl::sendFields(Request const& request, BearerToken const& token)
{
    // std::map sends the headers in name order. With a token active, the caller's Authorization
    // header is skipped so the token's header goes out instead.
    for (auto const& [name, value] : request.inputs.fields) {
        if (token.active() && zvSameFieldName(name, kAuthorization))
            continue;
        if (long const added = engine()->AddHeaderField(name.c_str(), value.c_str()); added != 0)
            return static_cast<unsigned long>(added);
    }
    if (!token.active())
        return 0;
    if (token.value().empty()) {
        trace("empty bearer token, not setting authorization header");
        return 0;
    }
    return static_cast<unsigned long>(engine()->AddHeaderField(kAuthorization, token.value().c_str()));
}

// Announces the body's length when the source knows it, else streams it
// chunked, through a piece buffer of at most 1 MiB.
unsigned long ZVKumiroSyncHttpClient_Impl::startBody(Request const& request)
{
    m_sink = request.inputs.sink;
    // A source with no data is treated as no body at all.
    m_body = request.inputs.body != nullptr && request.inputs.body->hasData() ? request.inputs.body : nullptr;
    // Rewinding on every attempt lets a resend or token retry send the body again from its first
    // byte.
    unsigned long const total = m_body != nullptr ? m_body->ResetDataReader() : 0;
    m_chunked = m_body != nullptr && total == 0;
    m_remaining = total;
    // Examples: a 300-byte body gets a 300-byte piece; 5,000,000 bytes, or an unknown length, get
    // 1,048,576; no body gets 0.
    unsigned long const piece = m_body == nullptr ? 0 : total != 0 && total <= kMaxPieceBytes ? total : kMaxPieceBytes;
    return static_cast<unsigned long>(m_piece.SetLength(piece));
}

unsigned long ZVKumiroSyncHttpClient_Impl::outcome()
{
    // An IO failure takes precedence over a handler error, and both over the HTTP status.
    if (m_ioResult != 0) {
        trace("Communications failed with IO error code ", m_ioResult, true);
        return eRC_ConnectionFailed;
    }
    if (m_error != 0) {
        trace("Got request handling error code ", m_error, true);
        return m_error;
    }
    trace("Got HTTP response code ", m_status, true);
    // A non-2xx status gives eRC_HttpStatusNotOK, which is what triggers the token renewal loop in
    // runOn.
    return zvHttpStatusIsSuccess(m_status) ? eRC_Success : eRC_HttpStatusNotOK;
}

// The request body is pulled piece by piece as the engine has sent the
// last; an announced length is never overrun, whatever the source gives.
void ZVKumiroSyncHttpClient_Impl::ReadyForNextChunk()
{
    // After a send error no more pieces are pulled.
    if (m_error != 0 || m_current == nullptr)
        return;
    // For 3,000,000 announced bytes and a 1 MiB buffer, the room is 1,048,576 twice, then 902,848,
    // then 0, and a room of 0 ends the request.
    unsigned long const room = m_chunked ? m_piece.length() : std::min(m_piece.length(), m_remaining);
    unsigned long length = room;
    bool const more = m_body != nullptr && room != 0 && m_body->ReadData(m_piece.data(), length);
    if (!more) {
        m_error = static_cast<unsigned long>(engine()->EndRequest());
        return;
    }
    // The source's reported length is clamped in case it claims more than the room it was given.
    length = std::min(length, room);
    if (!m_chunked)
        m_remaining -= length;
    m_error = static_cast<unsigned long>(engine()->ContinueRequest(length, m_piece.data()));
}

void ZVKumiroSyncHttpClient_Impl::keepAnswerFields()
{
    // Copied out of the engine so the headers stay readable after the connection is returned.
    engine()->GetAllHeaderFields([this](char const* name, char const* value) { m_answerFields.Set(name, value); });
}

long ZVKumiroSyncHttpClient_Impl::HandleResponse(unsigned long status, void* data, unsigned long length)
{
    m_status = status;
    keepAnswerFields();
    if (m_sink != nullptr) {
        // An unchunked answer reaches the sink as one Start/Write/End sequence, whatever the
        // status.
        m_sink->StartData();
        m_sink->WriteData(static_cast<unsigned char const*>(data), length);
        m_sink->EndData();
    }
    return 0;
}

long ZVKumiroSyncHttpClient_Impl::StartHandlingChunkedResponse(unsigned long status, unsigned long /*totalLength*/)
{
    m_status = status;
    keepAnswerFields();
    if (m_sink != nullptr)
        m_sink->StartData();
    // Asking for the next chunk keeps the chunked answer flowing; without it the response would
    // stall.
    engine()->ReadyForNextChunk();
    return 0;
}

long ZVKumiroSyncHttpClient_Impl::HandleResponseChunk(unsigned long length, void* data)
{
    if (m_sink != nullptr)
        m_sink->WriteData(static_cast<unsigned char const*>(data), length);
    engine()->ReadyForNextChunk();
    return 0;
}

long ZVKumiroSyncHttpClient_Impl::FinishHandlingChunkedResponse()
{
    if (m_sink != nullptr)
        m_sink->EndData();
    return 0;
}

// ---------------------------------------------------------------------------

ZVKumiroSyncHttpClient::ZVKumiroSyncHttpClient(ZVKumiroConnectionParametersIf const& settings,
                                               ZVKumiroSyncConnectionPoolIf* pool)
    : m_impl(std::make_shared<ZVKumiroSyncHttpClient_Impl>(settings, pool))
{
}

// Defaulted here, where ZVKumiroSyncHttpClient_Impl is a complete type.
ZVKumiroSyncHttpClient::~ZVKumiroSyncHttpClient() = default;

// Like the other setters, this returns the client so calls can be chained.
ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetBaseURL(std::string const& url)
{
    m_impl->setBaseURL(url);
    return *this;
}

std::string ZVKumiroSyncHttpClient::GetBaseURL() const
{
    return m_impl->m_baseUrl;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetDisconnectAfterNextRequest(bool disconnect)
{
    m_impl->m_next.disconnectAfter = disconnect;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetTimeoutInSecondsForNextRequest(unsigned long seconds)
{
    m_impl->m_next.timeoutSeconds = seconds;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetRequestBodyProvider(ZVSyncDataReaderIf* provider)
{
    m_impl->m_next.body = provider;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetResponseBodyProcessor(ZVSyncDataWriterIf* processor)
{
    m_impl->m_next.sink = processor;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::AddRequestHeader(std::string const& name, std::string const& value)
{
    m_impl->m_next.fields[name] = value;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetAutomaticRequestCompression(bool on)
{
    // Inverted into the no-compression flag of the next request.
    m_impl->m_next.noRequestCompression = !on;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVKumiroSyncHttpClient::SetAutomaticResponseCompression(bool on)
{
    m_impl->m_next.noResponseCompression = !on;
    return *this;
}

unsigned long ZVKumiroSyncHttpClient::GetIOErrorCode()
{
    return m_impl->m_ioResult;
}

unsigned long ZVKumiroSyncHttpClient::GetResponseCode()
{
    return m_impl->m_status;
}

bool ZVKumiroSyncHttpClient::GetResponseHeader(std::string const& name, std::string& value) const
{
    // Holds the headers of the last attempt of the last request.
    return m_impl->m_answerFields.Get(name, value);
}

void ZVKumiroSyncHttpClient::GetAllResponseHeaders(std::function<void(char const*, char const*)> callback) const
{
    m_impl->m_answerFields.ForEach(callback);
}

unsigned long ZVKumiroSyncHttpClient::DoRequest(std::string const& method, std::string const& path)
{
    return m_impl->DoRequest(method, path);
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetTokenProvider(ITokenProvider* provider)
{
    m_impl->m_tokenProvider = provider;
    // A key without a provider is never used, so a pending one is dropped.
    if (provider == nullptr)
        m_impl->m_next.tokenKey.clear();
    return *this;
}

ITokenProvider* ZVKumiroSyncHttpClient::GetTokenProvider() const
{
    return m_impl->m_tokenProvider;
}

ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::SetTokenProviderCacheKeyForNextRequest(std::string const& key)
{
    // Ignored while no provider is installed.
    if (m_impl->m_tokenProvider != nullptr)
        m_impl->m_next.tokenKey = key;
    return *this;
}

// Does nothing, since keepAnswerFields already stores every header.
ZVKumiroSyncHttpClient& ZVKumiroSyncHttpClient::RegisterForResponseHeader(std::string const& /*name*/)
{
    return *this;
}
