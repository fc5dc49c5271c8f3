/*
 * Implements the synchronous request client. The public class forwards to a private implementation
 * that is also the HTTP engine's response handler and request notifier. DoRequest takes the
 * pending request headers and wanted names and borrows a connection, its own or the pool's. runOn
 * then connects, makes one attempt and, when the resend rule allows, reconnects for a second. An
 * attempt adds the headers, then either sends a memory body in one call or starts a streamed form,
 * and pumps I/O. Meanwhile the engine calls back to fill m_body and to pull form pieces through
 * ReadyForNextChunk.
 */
#include "ZVKumiroSyncGetToMemory.h"

#include "ZVHttpStatus.h"
#include "ZVIOBuffer.h"
#include "ZVIODeadline.h"
#include "ZVKumiroResendRule.h"
#include "ZVKumiroSyncConnection.h"
#include "ZVResultCodes.h"
#include "ZVTraceIf.h"
#include "ZVWireText.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace {

// Size of each form piece, read into a fresh buffer and passed to ContinueRequest.
constexpr unsigned long kFormPieceBytes = 1048576;
constexpr char kETag[] = "ETag";

// Logs a warning made of the text, the code and a closing parenthesis; the callers' texts end with
// the opening one.
void traceFailure(char const* text, long code)
{
    zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) { record << text << code << ")"; });
}

} // namespace

class ZVKumiroSyncGetToMemory_Impl final : private ZVHttpResponseHandlerIf,
                                           private ZVHttpRequestNotifierIf,
                                           private ZVHttpNotifierIf
{
public:
    using Fields = std::map<std::string, std::string>;

    ZVKumiroSyncGetToMemory_Impl() : m_settings(nullptr, 0), m_body(4096, 16UL * 1024 * 1024) {}
    ~ZVKumiroSyncGetToMemory_Impl() { Terminate(); }

    unsigned long Initialize(ZVKumiroConnectionParametersIf const& settings, ZVKumiroSyncConnectionPoolIf* pool);
    unsigned long Terminate();
    unsigned long DoRequest(char const* method, char const* path, unsigned long length, void* body,
                            std::shared_ptr<ZVHttpMultipartFormData> form, bool closeAfter,
                            unsigned long timeoutSeconds);
    unsigned long ClearResponse();

    unsigned long ioResult() const { return m_ioResult; }
    unsigned long responseCode() const { return m_responseCode; }
    ZVIOBuffer const& body() const { return m_body; }
    Fields& requestHeaders() { return m_requestHeaders; }
    std::set<std::string>& wantedHeaders() { return m_wanted; }
    Fields const& responseHeaders() const { return m_responseHeaders; }
    void setBaseURL(std::string const& baseUrl) { m_baseUrl = baseUrl; }

private:
    // Says whether the body comes from m_contentBody and m_contentLength or from m_contentForm;
    // kept as an int in m_contentKind.
    enum ContentKind
    {
        eBytes = 0,
        eForm = 1,
    };

    // Fixed once per DoRequest, so a second attempt sends the same method, URL and headers.
    struct Request
    {
        char const* method;
        std::string url;
        bool closeAfter;
        unsigned long timeoutSeconds;
        Fields headers;
        std::set<std::string> wanted;
    };

    std::string urlFor(char const* path) const;
    ZVKumiroSyncConnectionIf* borrow();
    void giveBack(ZVKumiroSyncConnectionIf* connection);
    unsigned long runOn(ZVKumiroSyncConnectionIf& connection, Request const& request);
    bool mayRetry(bool reused, ZVKumiroSyncConnectionIf& connection) const;
    unsigned long attempt(Request const& request);
    unsigned long sendBytes(Request const& request, unsigned long length, void* body);
    unsigned long sendForm(Request const& request);
    unsigned long wait(unsigned long timeoutSeconds);
    void keepWanted(std::set<std::string> const& wanted);
    ZVHttpClientConnectionIf* engine() { return m_current->GetConnection(); }

    long StartHandlingChunkedResponse(unsigned long status, unsigned long totalLength) override;
    long HandleResponseChunk(unsigned long length, void* data) override;
    long FinishHandlingChunkedResponse() override { return 0; }
    long HandleResponse(unsigned long status, void* data, unsigned long length) override;
    void FatalError() override { m_error = eRC_ConnectionFailed; }
    void ReadyForNextRequest() override {}
    void ReadyForNextChunk() override;

    ZVKumiroConnectionParameters m_settings;
    ZVKumiroSyncConnectionPoolIf* m_pool = nullptr;
    // The connection of the request in flight, used by engine() and by the callbacks; null between
    // requests.
    ZVKumiroSyncConnectionIf* m_current = nullptr;
    // Set only when Initialize got no pool; whether it is set decides whether borrow and giveBack
    // use the pool.
    std::unique_ptr<ZVKumiroSyncConnection> m_own;
    unsigned long m_ioResult = 0;
    // Set by FatalError during a wait; wait then returns it in place of the status check.
    unsigned long m_error = 0;
    unsigned long m_responseCode = 0;
    ZVIOBuffer m_body;
    Fields m_requestHeaders;
    std::set<std::string> m_wanted;
    Fields m_responseHeaders;
    std::string m_baseUrl;
    void* m_contentBody = nullptr;
    std::shared_ptr<ZVHttpMultipartFormData> m_contentForm;
    unsigned long m_contentLength = 0;
    int m_contentKind = eBytes;
    // Whether the server began to answer, and whether the form has been
    // read from: either rules out sending the request again.
    unsigned long long m_receivedBefore = 0;
    bool m_formRead = false;
};

// With a pool nothing is connected or checked here; the pool is asked only when a request borrows
// a connection.
unsigned long ZVKumiroSyncGetToMemory_Impl::Initialize(ZVKumiroConnectionParametersIf const& settings,
                                                       ZVKumiroSyncConnectionPoolIf* pool)
{
    Terminate();
    m_settings = settings;
    m_pool = pool;
    if (pool != nullptr)
        return 0;
    // Allocation failure gives eRC_OutOfMemory instead of an exception. Any failure runs
    // Terminate, which leaves the object unbound, so DoRequest then gives eRC_NotInitialized.
    m_own.reset(new (std::nothrow) ZVKumiroSyncConnection);
    unsigned long const code = m_own ? m_own->Initialize(settings) : eRC_OutOfMemory;
    if (code != 0)
        Terminate();
    return code;
}

unsigned long ZVKumiroSyncGetToMemory_Impl::Terminate()
{
    ClearResponse();
    m_own.reset();
    m_pool = nullptr;
    return 0;
}

unsigned long ZVKumiroSyncGetToMemory_Impl::ClearResponse()
{
    m_body.SetLength(0);
    m_responseCode = 0;
    m_error = 0;
    m_ioResult = 0;
    return 0;
}

// With no base URL the path goes out as given, and null becomes empty. Otherwise a slash precedes
// the base, and exactly one slash joins it to the path. Base "api" with path "items" or "/items"
// gives "/api/items"; an empty path gives "/api/".
std::string ZVKumiroSyncGetToMemory_Impl::urlFor(char const* path) const
{
    std::string tail = path != nullptr ? path : "";
    if (m_baseUrl.empty())
        return tail;
    return "/" + m_baseUrl + (tail.empty() || tail.front() != '/' ? "/" : "") + tail;
}

unsigned long ZVKumiroSyncGetToMemory_Impl::DoRequest(char const* method, char const* path, unsigned long length,
                                                      void* body, std::shared_ptr<ZVHttpMultipartFormData> form,
                                                      bool closeAfter, unsigned long timeoutSeconds)
{
    // The limit is the whole request's: a server that sends a byte before
    // each wait runs out must not hold the request any longer.
    ZVIODeadlineScope const deadline{std::chrono::seconds(timeoutSeconds)};
    // Headers and wanted names are moved out, so they apply to this request only and the next one
    // starts empty, even when this one fails early.
    Request request{.method = method,
                    .url = urlFor(path),
                    .closeAfter = closeAfter,
                    .timeoutSeconds = timeoutSeconds,
                    .headers = std::exchange(m_requestHeaders, {}),
                    .wanted = std::exchange(m_wanted, {})};
    request.wanted.insert(kETag);
    // Cleared before any early return, so a failed request never shows the fields of the answer
    // before it.
    m_responseHeaders.clear();
    if (!m_own && m_pool == nullptr)
        return eRC_NotInitialized;
    ZVKumiroSyncConnectionIf* const lent = borrow();
    if (lent == nullptr)
        return eRC_ConnectionFailed;
    // Only the call that set m_current clears it; when it was already set, the request runs on
    // that connection, and the borrowed one is still given back.
    bool const setsCurrent = m_current == nullptr;
    if (setsCurrent)
        m_current = lent;
    m_contentBody = body;
    m_contentLength = length;
    m_contentForm = std::move(form);
    m_contentKind = m_contentForm ? eForm : eBytes;
    unsigned long const code = runOn(*m_current, request);
    // The form is released and the kind reset, so a late ReadyForNextChunk does nothing.
    m_contentForm.reset();
    m_contentKind = eBytes;
    if (setsCurrent)
        m_current = nullptr;
    giveBack(lent);
    return code;
}

ZVKumiroSyncConnectionIf* ZVKumiroSyncGetToMemory_Impl::borrow()
{
    // A pool may return null; DoRequest turns that into eRC_ConnectionFailed.
    return m_own ? m_own.get() : m_pool->GetConnection(m_settings);
}

void ZVKumiroSyncGetToMemory_Impl::giveBack(ZVKumiroSyncConnectionIf* connection)
{
    if (!m_own)
        m_pool->ReleaseConnection(connection);
}

unsigned long ZVKumiroSyncGetToMemory_Impl::runOn(ZVKumiroSyncConnectionIf& connection, Request const& request)
{
    // Asked before ConnectIfNecessary, since a connection that call has just made would look
    // reused.
    bool const reused = zvKumiroConnectionIsReused(connection);
    unsigned long code = connection.ConnectIfNecessary();
    if (code != 0)
        return code;
    code = attempt(request);
    // Resent at most once, and only after a connection failure. Example: a kept-alive connection
    // drops before any byte of an answer, not by timeout, and no form piece was read; the request
    // is then sent again on a reconnected connection. The same drop on a fresh connection returns
    // eRC_ConnectionFailed.
    if (code == eRC_ConnectionFailed && mayRetry(reused, connection)) {
        code = connection.Reconnect();
        if (code == 0)
            code = attempt(request);
    }
    // Wanted fields are copied after a 2xx answer and after another status, whose answer is kept;
    // any other failure leaves m_responseHeaders empty.
    if (code == 0 || code == eRC_HttpStatusNotOK)
        keepWanted(request.wanted);
    return code;
}

// A form read from cannot be read again.
bool ZVKumiroSyncGetToMemory_Impl::mayRetry(bool reused, ZVKumiroSyncConnectionIf& connection) const
{
    return zvKumiroMayResend(reused, m_ioResult, connection, m_receivedBefore) && !m_formRead;
}

unsigned long ZVKumiroSyncGetToMemory_Impl::attempt(Request const& request)
{
    // Each attempt starts from an empty answer and notes the byte count that the resend rule
    // compares after a failure.
    ClearResponse();
    m_receivedBefore = m_current->BytesReceived();
    m_formRead = false;
    // The first header the engine refuses ends the attempt with the engine's code.
    for (auto const& [name, value] : request.headers) {
        long const added = engine()->AddHeaderField(name.c_str(), value.c_str());
        if (added != 0)
            return static_cast<unsigned long>(added);
    }
    unsigned long const code =
        m_contentKind == eForm ? sendForm(request) : sendBytes(request, m_contentLength, m_contentBody);
    // Only a sent request is waited for; a send error is returned as it is.
    return code != 0 ? code : wait(request.timeoutSeconds);
}

unsigned long ZVKumiroSyncGetToMemory_Impl::sendBytes(Request const& request, unsigned long length, void* body)
{
    // Sends the whole body in one call; the engine calls back on this object as response handler
    // and request notifier.
    return static_cast<unsigned long>(engine()->SendRequest(request.method, request.url.c_str(), request.closeAfter,
                                                            this, this, length, body, false, false));
}

// An empty form goes out whole, so that it makes exactly one request.
unsigned long ZVKumiroSyncGetToMemory_Impl::sendForm(Request const& request)
{
    // A form that is not multipart goes out with no body at all.
    if (!m_contentForm->IsMultipart())
        return sendBytes(request, 0, nullptr);
    std::string const type = "multipart/form-data; boundary=" + m_contentForm->GetBoundary();
    long code = engine()->AddHeaderField("Content-Type", type.c_str());
    unsigned long const length = m_contentForm->GetContentLength();
    // A multipart form of length 0 also goes out in one call with an empty body, keeping its
    // Content-Type.
    if (code != 0 || length == 0)
        return code != 0 ? static_cast<unsigned long>(code) : sendBytes(request, 0, nullptr);
    // Starts a streamed request of the form's length; ReadyForNextChunk then feeds the body piece
    // by piece while wait pumps I/O.
    code = engine()->StartRequest(request.method, request.url.c_str(), request.closeAfter, this, this, this, false,
                                  length, false, false);
    if (code != 0)
        traceFailure(
            "ZVKumiroSyncGetToMemory_Impl::InternalDoRequest():  ZVHttpClientConnection::StartRequest failed (", code);
    return static_cast<unsigned long>(code);
}

unsigned long ZVKumiroSyncGetToMemory_Impl::wait(unsigned long timeoutSeconds)
{
    // The I/O result is kept for GetIOErrorCode and the resend rule but is not returned itself; a
    // FatalError code comes first, otherwise the status decides.
    m_ioResult = m_current->GetIOController()->DoPendingIO(timeoutSeconds);
    if (m_error != 0)
        return m_error;
    return zvHttpStatusIsSuccess(m_responseCode) ? eRC_Success : eRC_HttpStatusNotOK;
}

void ZVKumiroSyncGetToMemory_Impl::keepWanted(std::set<std::string> const& wanted)
{
    // Each name is looked up in the engine's last answer and stored under the spelling it was
    // registered with; fields that are absent are skipped.
    for (auto const& name : wanted)
        if (char const* value = engine()->GetHeaderField(name.c_str()); value != nullptr)
            m_responseHeaders[name] = value;
}

void ZVKumiroSyncGetToMemory_Impl::ReadyForNextChunk()
{
    // Acts only while a form request is in flight.
    if (m_contentKind != eForm || m_current == nullptr)
        return;
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kFormPieceBytes]);
    if (!piece) {
        traceFailure("ZVKumiroSyncGetToMemory_Impl::ReadyForNextChunk(): no memory (", eRC_OutOfMemory);
        return;
    }
    // Marked before reading, so any piece taken, even one that then fails to send, forbids a
    // resend.
    m_formRead = true;
    unsigned long count = kFormPieceBytes;
    // On true, count bytes of the piece are sent; on false the request is ended.
    if (m_contentForm->ReadFormData(piece.get(), count)) {
        if (long const code = engine()->ContinueRequest(count, piece.get()); code != 0)
            traceFailure("ZVKumiroSyncGetToMemory_Impl::InternalDoRequest(): ZVHttpClientConnection::ContinueRequest "
                         "failed (",
                         code);
    } else if (long const code = engine()->EndRequest(); code != 0) {
        traceFailure(" ZVKumiroSyncGetToMemory_Impl::InternalDoRequest(): ZVHttpClientConnection::EndRequest failed (",
                     code);
    }
}

// A whole answer replaces the body with a copy of the engine's data; when SetLength fails, its
// code goes back to the engine and nothing is copied.
long ZVKumiroSyncGetToMemory_Impl::HandleResponse(unsigned long status, void* data, unsigned long length)
{
    m_responseCode = status;
    int const code = m_body.SetLength(length);
    if (code == 0 && length != 0)
        std::memcpy(m_body.data(), data, length);
    return code;
}

// Empties the body and asks for the first chunk; each chunk is then appended and asks for the
// next.
long ZVKumiroSyncGetToMemory_Impl::StartHandlingChunkedResponse(unsigned long status, unsigned long /*totalLength*/)
{
    m_responseCode = status;
    m_body.SetLength(0);
    engine()->ReadyForNextChunk();
    return 0;
}

long ZVKumiroSyncGetToMemory_Impl::HandleResponseChunk(unsigned long length, void* data)
{
    unsigned long const held = m_body.length();
    // Written as a subtraction so that held plus length is never computed and cannot overflow;
    // once the body holds the maximum, any nonzero chunk is refused.
    if (length > kZVMaxHttpBodyBytes - held)
        return eRC_OutOfMemory;
    int const code = m_body.SetLength(held + length);
    if (code != 0)
        return code;
    if (length != 0)
        std::memcpy(m_body.data() + held, data, length);
    engine()->ReadyForNextChunk();
    return 0;
}

// ---------------------------------------------------------------------------

ZVKumiroSyncGetToMemory::ZVKumiroSyncGetToMemory() : m_impl(std::make_shared<ZVKumiroSyncGetToMemory_Impl>()) {}

// Initialize's code is dropped here; a failure leaves the object unbound.
ZVKumiroSyncGetToMemory::ZVKumiroSyncGetToMemory(ZVKumiroConnectionParametersIf const& settings,
                                                 ZVKumiroSyncConnectionPoolIf* pool)
    : ZVKumiroSyncGetToMemory()
{
    Initialize(settings, pool);
}

ZVKumiroSyncGetToMemory::~ZVKumiroSyncGetToMemory() = default;

unsigned long ZVKumiroSyncGetToMemory::Initialize(ZVKumiroConnectionParametersIf const& settings,
                                                  ZVKumiroSyncConnectionPoolIf* pool)
{
    return m_impl->Initialize(settings, pool);
}

unsigned long ZVKumiroSyncGetToMemory::Terminate()
{
    return m_impl->Terminate();
}

void ZVKumiroSyncGetToMemory::RegisterForResponseHeader(std::string const& name)
{
    m_impl->wantedHeaders().insert(name);
}

void ZVKumiroSyncGetToMemory::SetBaseURL(std::string const& baseUrl)
{
    m_impl->setBaseURL(baseUrl);
}

unsigned long ZVKumiroSyncGetToMemory::DoRequest(char const* method, char const* path, unsigned long length, void* body,
                                                 bool closeAfter, unsigned long timeoutSeconds)
{
    return m_impl->DoRequest(method, path, length, body, nullptr, closeAfter, timeoutSeconds);
}

unsigned long ZVKumiroSyncGetToMemory::DoRequest(char const* method, char const* path,
                                                 std::shared_ptr<ZVHttpMultipartFormData> form, bool closeAfter,
                                                 unsigned long timeoutSeconds)
{
    // A null form is refused rather than sent as an empty memory body.
    if (!form)
        return eRC_InvalidArgument;
    return m_impl->DoRequest(method, path, 0, nullptr, std::move(form), closeAfter, timeoutSeconds);
}

unsigned long ZVKumiroSyncGetToMemory::GetIOErrorCode()
{
    return m_impl->ioResult();
}

unsigned long ZVKumiroSyncGetToMemory::GetResponseCode()
{
    return m_impl->responseCode();
}

unsigned long ZVKumiroSyncGetToMemory::GetResponseDataSize()
{
    return m_impl->body().length();
}

char const* ZVKumiroSyncGetToMemory::GetResponseData()
{
    return reinterpret_cast<char const*>(m_impl->body().data());
}

unsigned long ZVKumiroSyncGetToMemory::ClearResponse()
{
    return m_impl->ClearResponse();
}

// ETag is always among the wanted fields, so this gives the last request's ETag whenever its
// fields were kept.
char const* ZVKumiroSyncGetToMemory::GetETagFromLastResponse()
{
    auto const& fields = m_impl->responseHeaders();
    auto const found = fields.find(kETag);
    return found != fields.end() ? found->second.c_str() : nullptr;
}

void ZVKumiroSyncGetToMemory::SetIfNoneMatchesForNextRequest(char const* etag)
{
    // Null removes a pending If-None-Match; like any request header, it is used by the next
    // DoRequest only.
    if (etag != nullptr)
        m_impl->requestHeaders()["If-None-Match"] = etag;
    else
        m_impl->requestHeaders().erase("If-None-Match");
}

void ZVKumiroSyncGetToMemory::AddRequestHeader(std::string const& name, std::string const& value)
{
    m_impl->requestHeaders()[name] = value;
}

bool ZVKumiroSyncGetToMemory::GetResponseHeader(std::string const& name, std::string& value)
{
    auto const& fields = m_impl->responseHeaders();
    auto const found = fields.find(name);
    if (found == fields.end())
        return false;
    value = found->second;
    return true;
}
