/*
 * Sends one request to one service over a blocking HTTP client, which borrows its connection from
 * the shared pool through a ConnectWatchPool. Both calls build the client and a capped body
 * processor, then run DoRequest. They differ only in where the body goes: a string kept whole, or
 * the caller's writer with only an error body kept. DoRequest refuses bad header fields, copies
 * the fields, attaches any request body, sets the time-out and cancellation, sends, checks the cap
 * and maps the result. Any HTTP status returns normally; a transport failure throws, marked when
 * the watch says the request may have left.
 */
#include "HttpClientServiceGateway.h"

#include "CappedBodyProcessor.h"
#include "CommunicationsError.h"
#include "ConnectWatchPool.h"
#include "CorrelationHeaders.h"
#include "ResendRule.h"
#include "StreamResponseWriter.h"
#include "StreamServiceResponse.h"
#include "StringServiceResponse.h"
#include "SyncReaderAdapter.h"
#include "SyncStringWriter.h"
#include "SyncWriterAdapter.h"
#include "VNTResultCodes.h"
#include "ZVWireText.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace VNT::ClientCommunications {

namespace {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

bool breaksHeaderLine(std::string const& text)
{
    // The string_view takes length 3 so that NUL is in the set; the bare literal would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// Checked before the connection is asked for, so the server sees nothing
// of a request that would split its header. The value stays out of the
// message: it may be a credential.
void checkHeaderFields(IServiceRequest& request)
{
    request.getAllHeaderFields([](std::string const& name, std::string const& value) {
        if (breaksHeaderLine(name))
            throw std::invalid_argument("A request header field name holds CR, LF or NUL");
        if (breaksHeaderLine(value))
            throw std::invalid_argument("The value of request header field " + name + " holds CR, LF or NUL");
    });
}

// Throws ArrivedFailure<Error> when the request may have reached a server and a plain Error
// otherwise, with the same message and cause arguments either way.
template <typename Error, typename... Cause>
[[noreturn]] void throwMarked(bool mayHaveArrived, std::string const& message, Cause... cause)
{
    if (mayHaveArrived)
        throw ArrivedFailure<Error>(message, cause...);
    throw Error(message, cause...);
}

// Only eRC_ConnectionFailed gets a typed error; any other result is a plain runtime_error. Within
// it, an I/O time-out becomes TimeoutException. Anything else becomes CommunicationsError with the
// I/O code, or with the result when that code is 0. The message reads "Error <result>.<I/O code>".
[[noreturn]] void throwTransportError(unsigned long result, unsigned long ioCode, bool mayHaveArrived)
{
    std::string const message = "Error " + std::to_string(result) + "." + std::to_string(ioCode);
    if (result != VNTZVCore::eRC_ConnectionFailed)
        throw std::runtime_error(message);
    if (ioCode == VNTZVCore::eRC_Timeout)
        throwMarked<VNT::Cancellation::TimeoutException>(mayHaveArrived, message);
    throwMarked<CommunicationsError>(mayHaveArrived, message, ioCode != 0 ? ioCode : result);
}

} // namespace

HttpClientServiceGateway::HttpClientServiceGateway(std::shared_ptr<IService> service,
                                                   std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPoolIf> pool,
                                                   std::shared_ptr<ILogger> logger, bool successTracing,
                                                   UnregisteredCertificateTrust trust)
    : m_service(std::move(service)), m_pool(std::move(pool)), m_logger(std::move(logger)),
      m_successTracing(successTracing), m_trust(trust)
{
}

std::shared_ptr<IServiceGateway> HttpClientServiceGateway::Create(
    std::shared_ptr<IService> service, std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPoolIf> pool,
    std::shared_ptr<ILogger> logger, bool successTracing, UnregisteredCertificateTrust trust)
{
    return std::make_shared<HttpClientServiceGateway>(std::move(service), std::move(pool), std::move(logger),
                                                      successTracing, trust);
}

std::shared_ptr<IStringServiceResponse>
HttpClientServiceGateway::CallForString(std::shared_ptr<IServiceRequest> request, VNT::Cancellation::Token token)
{
    // Declared before the client, which keeps its address, so the watch outlives it.
    ConnectWatchPool watch(*m_pool);
    auto client = GetHttpClient(watch);
    std::string body;
    SyncStringWriter writer(body);
    // The writer, adapter and processor each refer to the one before, so this order keeps each
    // alive while the next uses it.
    Private::SyncWriterAdapter adapter(&writer);
    CappedBodyProcessor processor(adapter, kZVMaxHttpBodyBytes, token);
    DoRequest(client, *request, processor, token, watch);
    // Reached for any HTTP status; the full body moves into the response.
    return StringServiceResponse::Create(client, m_service, std::move(body));
}

std::shared_ptr<IStreamServiceResponse>
HttpClientServiceGateway::CallForStream(std::shared_ptr<IServiceRequest> request, std::shared_ptr<ISyncWriter> writer,
                                        VNT::Cancellation::Token token)
{
    ConnectWatchPool watch(*m_pool);
    auto client = GetHttpClient(watch);
    StreamResponseWriter streamed(client, *writer);
    // A successful body streams to the caller's writer, which decides what it
    // keeps; an error body is held here and so held to the cap.
    CappedBodyProcessor processor(streamed, kZVMaxHttpBodyBytes, token,
                                  [&streamed] { return streamed.HandlingErrorResponse(); });
    DoRequest(client, *request, processor, token, watch);
    return StreamServiceResponse::Create(client, m_service, streamed.getErrorBody());
}

std::string HttpClientServiceGateway::makeCorrelationString(IServiceRequest& request)
{
    std::string text;
    request.getAllHeaderFields([&text](std::string const& name, std::string const& value) {
        // Fields SF-A with 1 and SF-B with 2 give " [SF-A: 1, SF-B: 2]"; the prefix test is
        // case-sensitive.
        if (!std::string_view(name).starts_with(CorrelationHeaders::kTracedPrefix))
            return;
        text += text.empty() ? " [" : ", ";
        text += name + ": " + value;
    });
    return text.empty() ? text : text + "]";
}

unsigned long HttpClientServiceGateway::timeoutInSeconds(std::chrono::microseconds timeout)
{
    if (timeout <= std::chrono::microseconds::zero())
        return 0;
    // Rounded up: 1500 ms gives 2, and 1 µs gives 1.
    return static_cast<unsigned long>(std::chrono::ceil<std::chrono::seconds>(timeout).count());
}

VNTZVCore::ZVKumiroSyncHttpClient HttpClientServiceGateway::GetHttpClient(ConnectWatchPool& pool)
{
    ServiceEndpoint const endpoint = ServiceEndpoint::FromService(*m_service, m_trust);
    // Logged whenever the policy mode is 0, which means once per call to this endpoint.
    if (endpoint.parameters.CertificateValidationPolicy().mode == 0)
        LogMessage(m_logger, __FILE__, __LINE__, "GetHttpClient", ILogger::Warning,
                   "No certificate is registered so TLS certificate validation will not be done for endpoint ",
                   m_service->getEndpointUri());
    // The watch is passed as the client's pool, so it can later answer requestMayHaveLeft for this
    // request.
    VNTZVCore::ZVKumiroSyncHttpClient client(m_logger, m_successTracing, endpoint.parameters, &pool);
    client.SetBaseURL(endpoint.basePath);
    return client;
}

void HttpClientServiceGateway::DoRequest(VNTZVCore::ZVKumiroSyncHttpClient& client, IServiceRequest& request,
                                         CappedBodyProcessor& bodyProcessor, VNT::Cancellation::Token const& token,
                                         ConnectWatchPool const& watch)
{
    // All fields are checked in their own pass first, so none reaches the client when any one is
    // bad.
    checkHeaderFields(request);
    request.getAllHeaderFields(
        [&client](std::string const& name, std::string const& value) { client.AddRequestHeader(name, value); });
    // Lives until DoRequest returns, since the client holds its address; without a body reader no
    // provider is set.
    std::optional<VNTCommunications::Private::SyncReaderAdapter> provider;
    if (auto reader = request.getBodyReader()) {
        provider.emplace(reader.get());
        client.SetRequestBodyProvider(&*provider);
    }
    client.SetResponseBodyProcessor(&bodyProcessor);
    client.SetTimeoutInSecondsForNextRequest(timeoutInSeconds(request.getCommunicationsTimeout()));
    client.SetCancellationTokenForNextRequest(bodyProcessor.token());
    std::string const verb = request.getHttpVerb();
    std::string const target = verb + " " + m_service->getEndpointUri() + request.getRelativeUrl();
    std::string const correlation = makeCorrelationString(request);
    LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug, "Calling ", target, correlation);
    // The relative URL is resolved against the base path set in GetHttpClient. The cap check below
    // runs before the result is read, so an over-long answer throws even when the exchange
    // succeeded.
    unsigned long const result = client.DoRequest(verb, request.getRelativeUrl());
    // Another server would most likely answer the same: the call ends here.
    if (bodyProcessor.outgrewLimit())
        throw std::runtime_error("The answer to " + target + " is larger than " +
                                 std::to_string(bodyProcessor.limit()) + " bytes: refused.");
    // A status other than OK is still a completed exchange: the caller reads it from the response.
    if (result == VNTZVCore::eRC_Success || result == VNTZVCore::eRC_HttpStatusNotOK) {
        LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Debug, "Got HTTP status ",
                   client.GetResponseCode(), correlation);
        return;
    }
    LogMessage(m_logger, __FILE__, __LINE__, "DoRequest", ILogger::Error, "Error ", result, ".",
               client.GetIOErrorCode(), " from ", target, correlation);
    // A cancelled call throws its cancellation instead of the transport error, after the error is
    // logged.
    token.throwExceptionIfCancelled();
    // The watch decides whether the error is marked as possibly arrived.
    throwTransportError(result, client.GetIOErrorCode(), watch.requestMayHaveLeft());
}

} // namespace VNT::ClientCommunications
