/*
 * Builds requests stamped with this client's identity. Each Create goes through
 * ServiceRequest::Create for the verb, URL and contract version, then adds the datacenter id under
 * two correlation names and the client id and name, and finally hands the root metadata to
 * RootRequestMetaData. The three-argument Create passes a null root, leaving normalize to fill in
 * what it lacks. The three identity strings are fixed at construction, so one factory serves every
 * request the same way.
 */
#include "ServiceRequestFactory.h"

#include "CorrelationHeaders.h"
#include "RootRequestMetaData.h"
#include "ServiceRequest.h"

#include <utility>

namespace VNT::ClientCommunications {

ServiceRequestFactory::ServiceRequestFactory(std::string clientId, std::string clientName, std::string datacenterId)
    : m_clientId(std::move(clientId)), m_clientName(std::move(clientName)), m_datacenterId(std::move(datacenterId))
{
}

std::shared_ptr<IServiceRequestFactory> ServiceRequestFactory::CreateInstance(std::string const& clientId,
                                                                              std::string const& clientName,
                                                                              std::string const& datacenterId)
{
    return std::make_shared<ServiceRequestFactory>(clientId, clientName, datacenterId);
}

std::shared_ptr<IServiceRequest> ServiceRequestFactory::Create(std::string const& verb, std::string const& relativeUrl,
                                                               std::string const& contractVersion)
{
    // The call goes through the interface reference, so it dispatches virtually to whichever
    // four-argument override the object has.
    IServiceRequestFactory& self = *this;
    return self.Create(verb, relativeUrl, contractVersion, nullptr);
}

std::shared_ptr<IServiceRequest> ServiceRequestFactory::Create(std::string const& verb, std::string const& relativeUrl,
                                                               std::string const& contractVersion,
                                                               std::shared_ptr<IRootRequestMetaData> rootMetaData)
{
    auto request = ServiceRequest::Create(verb, relativeUrl, contractVersion);
    // The same datacenter id is sent as both the current and the source datacenter.
    request->addHeader(CorrelationHeaders::kDatacenterId, m_datacenterId);
    request->addHeader(CorrelationHeaders::kSourceDatacenterId, m_datacenterId);
    request->addHeader(CorrelationHeaders::kSourceClientId, m_clientId);
    request->addHeader(CorrelationHeaders::kSourceClientName, m_clientName);
    // Root correlation fields are added last, after the identity headers, from metadata that
    // normalize has completed first.
    RootRequestMetaData::addToRequest(request, RootRequestMetaData::normalize(std::move(rootMetaData)));
    return request;
}

} // namespace VNT::ClientCommunications
