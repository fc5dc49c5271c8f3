/*
 * Implements the synchronous request client on top of a service gateway. Setters store inputs for
 * the next request only. DoRequest joins the base URL and path, then builds a gateway request from
 * those inputs in makeRequest and sends it in send. It copies status and headers in keepResponse
 * and finally restores every input to its default in resetRequestInputs. A std::exception from the
 * gateway becomes eRC_ConnectionFailed, with the status left at 0.
 */
#include "ZVServiceGatewayHttpClient.h"

#include "OutsideText.h"
#include "ZVHttpStatus.h"
#include "ZVResultCodes.h"
#include "ZVToGatewaySyncAdapters.h"
#include "ZVTraceIf.h"

#include <chrono>
#include <exception>

using namespace VNT::ClientCommunications;

namespace {

constexpr unsigned long kDefaultTimeoutSeconds = 15;

std::string joinUrl(std::string const& base, std::string const& path)
{
    // Base "/api" with "items" or "/items" gives "/api/items"; an empty path gives "/api".
    bool const needsSlash = !path.empty() && path.front() != '/';
    return base + (needsSlash ? "/" : "") + path;
}

std::string endpointOf(IServiceResponse& response)
{
    auto const service = response.getService();
    return service ? service->getEndpointUri() : std::string();
}

} // namespace

ZVServiceGatewayHttpClient::ZVServiceGatewayHttpClient(std::shared_ptr<IServiceGateway> gateway,
                                                       std::shared_ptr<IServiceRequestFactory> requestFactory)
    : m_gateway(std::move(gateway)), m_requestFactory(std::move(requestFactory))
{
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetBaseURL(std::string const& url)
{
    // Normalizes the base to a leading slash and no trailing slash: "api/" becomes "/api", and
    // both "/" and "" become empty. With an empty base, joinUrl gives just the path,
    // slash-prefixed.
    m_baseUrl = url == "/" ? std::string() : url;
    if (!m_baseUrl.empty() && m_baseUrl.front() != '/')
        m_baseUrl.insert(0, "/");
    if (m_baseUrl.size() > 1 && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetDisconnectAfterNextRequest(bool disconnect)
{
    m_disconnect = disconnect;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetTimeoutInSecondsForNextRequest(unsigned long seconds)
{
    m_timeoutSeconds = seconds;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetRequestBodyProvider(ZVSyncDataReaderIf* provider)
{
    m_bodyProvider = provider;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetResponseBodyProcessor(ZVSyncDataWriterIf* processor)
{
    m_bodyProcessor = processor;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::AddRequestHeader(std::string const& name,
                                                                       std::string const& value)
{
    m_requestHeaders[name] = value;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetAutomaticRequestCompression(bool on)
{
    m_requestCompressionOff = !on;
    return *this;
}

ZVKumiroSyncHttpClientIf& ZVServiceGatewayHttpClient::SetAutomaticResponseCompression(bool on)
{
    m_responseCompressionOff = !on;
    return *this;
}

bool ZVServiceGatewayHttpClient::GetResponseHeader(std::string const& name, std::string& value) const
{
    return m_responseHeaders.Get(name, value);
}

void ZVServiceGatewayHttpClient::GetAllResponseHeaders(std::function<void(char const*, char const*)> callback) const
{
    m_responseHeaders.ForEach(callback);
}

unsigned long ZVServiceGatewayHttpClient::DoRequest(std::string const& method, std::string const& path)
{
    std::string const url = joinUrl(m_baseUrl, path);
    // Status, I/O error and headers are cleared before sending, so a failed call shows none from
    // the previous call. result starts as eRC_ConnectionFailed and is replaced only when a
    // response reaches keepResponse.
    m_status = 0;
    m_ioErrorCode = 0;
    m_responseHeaders.Clear();
    unsigned long result = eRC_ConnectionFailed;
    try {
        auto const response = send(makeRequest(method, url));
        keepResponse(*response);
        result = zvHttpStatusIsSuccess(m_status) ? eRC_Success : eRC_HttpStatusNotOK;
    } catch (std::exception const& error) {
        // The text may quote the server: escaped and cut, it stays one line.
        zvTraceIf(true, eZVSeverityError, [&](ZVTrace& record) {
            record << method.c_str() << " " << url.c_str()
                   << " failed:" << VNT::LibraryLogger::EscapedOutsideText(error.what()).c_str();
        });
        m_ioErrorCode = eRC_ConnectionFailed;
    }
    // Reached both on success and after a caught std::exception. A provider, processor or header
    // set for this request is therefore not carried into the next.
    resetRequestInputs();
    return result;
}

std::shared_ptr<IServiceRequest> ZVServiceGatewayHttpClient::makeRequest(std::string const& method,
                                                                         std::string const& url)
{
    auto request = m_requestFactory->Create(method, url, "1");
    if (m_disconnect)
        request->addHeader("Connection", "close");
    request->setCommunicationsTimeout(std::chrono::seconds(m_timeoutSeconds));
    if (m_bodyProvider != nullptr)
        request->setBody(std::make_shared<ZVToGatewaySyncReaderAdapter>(*m_bodyProvider));
    for (auto const& [name, value] : m_requestHeaders)
        request->addHeader(name, value);
    request->setMaxRetries(1);
    zvTraceIf(true, eZVSeverityTrace,
              [&](ZVTrace& record) { record << "sending " << method.c_str() << " to " << url.c_str(); });
    return request;
}

// With a processor the body streams to it and an error answer's body
// follows, so the caller sees what the server said; without one the body
// is not kept.
std::shared_ptr<IServiceResponse> ZVServiceGatewayHttpClient::send(std::shared_ptr<IServiceRequest> const& request)
{
    // No cancellation token is passed, so the request cannot be cancelled from here.
    auto const none = VNT::Cancellation::Token::none();
    if (m_bodyProcessor == nullptr)
        return m_gateway->CallForString(request, none);
    auto const response =
        m_gateway->CallForStream(request, std::make_shared<ZVToGatewaySyncWriterAdapter>(*m_bodyProcessor), none);
    // Above 299 the body comes from getErrorBody and is written as a fresh round. For the writers
    // in ZVSyncDataSources, StartData drops whatever the stream already delivered, so the
    // processor ends up with the error body alone.
    if (response->getHttpStatus() > 299) {
        std::string const body = response->getErrorBody();
        m_bodyProcessor->StartData();
        m_bodyProcessor->WriteData(reinterpret_cast<unsigned char const*>(body.data()), body.size());
        m_bodyProcessor->EndData();
    }
    return response;
}

void ZVServiceGatewayHttpClient::keepResponse(IServiceResponse& response)
{
    int const status = response.getHttpStatus();
    // A negative gateway status is stored as 0, the same value as no answer.
    m_status = status < 0 ? 0 : static_cast<unsigned long>(status);
    zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
        record << "Got HTTP status " << m_status << " from " << endpointOf(response).c_str();
    });
    // Copied into a map that compares names without case, so a repeated name keeps its last value.
    response.getAllHeaderFields(
        [this](std::string const& name, std::string const& value) { m_responseHeaders.Set(name, value); });
}

void ZVServiceGatewayHttpClient::resetRequestInputs()
{
    m_disconnect = false;
    // Every per-request input returns to its default: 15 seconds, no disconnect, no body objects,
    // no extra headers, compression allowed.
    m_timeoutSeconds = kDefaultTimeoutSeconds;
    m_bodyProvider = nullptr;
    m_bodyProcessor = nullptr;
    m_requestHeaders.clear();
    m_requestCompressionOff = false;
    m_responseCompressionOff = false;
}
