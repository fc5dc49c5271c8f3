/*
 * Mutable request record: setters store the verb, relative URL, headers, body, timeouts,
 * cancellation token and retry count, and getters read them back for the gateway and the executor.
 * Create normalises the URL and adds the contract-version header. Headers are kept by name, so
 * each name holds one value.
 */
#include "ServiceRequest.h"

#include "CorrelationHeaders.h"
#include "SyncStringReader.h"

#include <stdexcept>
#include <utility>

namespace VNT::ClientCommunications {

namespace {

std::string withLeadingSlash(std::string const& relativeUrl)
{
    // Example: "items" becomes "/items", while "/items", "?q=1" and an empty string are left
    // unchanged.
    if (relativeUrl.empty() || relativeUrl.front() == '/' || relativeUrl.front() == '?')
        return relativeUrl;
    return "/" + relativeUrl;
}

} // namespace

ServiceRequest::ServiceRequest(std::string verb, std::string relativeUrl)
    : m_verb(std::move(verb)), m_relativeUrl(std::move(relativeUrl))
{
}

std::shared_ptr<IServiceRequest> ServiceRequest::Create(std::string const& verb, std::string const& relativeUrl,
                                                        std::string const& contractVersion)
{
    auto request = std::make_shared<ServiceRequest>(verb, withLeadingSlash(relativeUrl));
    // Added after construction, so a later addHeader with the same name replaces it.
    request->addHeader(CorrelationHeaders::kContractVersion, contractVersion);
    return request;
}

void ServiceRequest::addHeader(std::string const& name, std::string const& value)
{
    m_headers[name] = value;
}

void ServiceRequest::removeHeader(std::string const& name)
{
    // Removing a name that is not present does nothing.
    m_headers.erase(name);
}

void ServiceRequest::setBody(std::shared_ptr<ISyncReader> reader)
{
    m_bodyReader = std::move(reader);
}

void ServiceRequest::setBody(std::string const& text)
{
    // A string body replaces any reader set before it; the last setBody wins.
    m_bodyReader = SyncStringReader::Create(text);
}

void ServiceRequest::setBodyFromFilePath(std::string const&)
{
    throw std::runtime_error("Not implemented.");
}

void ServiceRequest::setCommunicationsTimeout(std::chrono::microseconds timeout)
{
    m_communicationsTimeout = timeout;
}

void ServiceRequest::setOverallTimeout(std::chrono::microseconds timeout)
{
    m_overallTimeout = timeout;
}

void ServiceRequest::setCancellationToken(VNT::Cancellation::Token token)
{
    m_token = std::move(token);
}

void ServiceRequest::setMaxRetries(int maxRetries)
{
    m_maxRetries = maxRetries;
}

std::string ServiceRequest::getHttpVerb()
{
    return m_verb;
}

std::string ServiceRequest::getRelativeUrl()
{
    return m_relativeUrl;
}

void ServiceRequest::getAllHeaderFields(HeaderFieldVisitor visitor)
{
    for (auto const& [name, value] : m_headers)
        visitor(name, value);
}

std::shared_ptr<ISyncReader> ServiceRequest::getBodyReader()
{
    return m_bodyReader;
}

std::chrono::microseconds ServiceRequest::getCommunicationsTimeout()
{
    return m_communicationsTimeout;
}

// The overall deadline counts from here, the start of the call, not from
// when the request was built.
VNT::Cancellation::TokenSource ServiceRequest::makeOverallCancellationTokenSource()
{
    VNT::Cancellation::TokenSource const deadline(m_overallTimeout);
    // Each call makes a new deadline source, so two calls give two separate deadlines. The result
    // fires on the deadline or on the request's own token.
    return VNT::Cancellation::TokenSource::createLinkedTokenSource(deadline.getToken(), m_token);
}

int ServiceRequest::getMaxRetries()
{
    return m_maxRetries;
}

std::string ServiceRequest::getHeader(std::string const& name)
{
    auto const found = m_headers.find(name);
    // A missing header reads as an empty string, the same as a header that was set to empty.
    return found == m_headers.end() ? std::string() : found->second;
}

} // namespace VNT::ClientCommunications
