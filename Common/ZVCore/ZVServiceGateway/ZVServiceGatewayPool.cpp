/*
 * Keeps one service gateway for each distinct set of connection settings. Under the mutex, Get
 * builds a key from the settings and returns the stored gateway when one exists. Otherwise it
 * builds a finder for the settings, has the gateway factory wrap it, and stores the result.
 */
#include "ZVServiceGatewayPool.h"

#include "SubstituteServerName.h"

using namespace VNT::ClientCommunications;

namespace {

// The directory namespace under which the product's services register.
constexpr char const* kServiceNamespace = "Zarvelin";

} // namespace

ZVServiceGatewayPool::ZVServiceGatewayPool(ServiceNameDerivation serviceNameDerivation,
                                           std::shared_ptr<IServiceFinderFactory> finderFactory,
                                           std::shared_ptr<IServiceGatewayFactory> gatewayFactory)
    : m_serviceNameDerivation(std::move(serviceNameDerivation)), m_finderFactory(std::move(finderFactory)),
      m_gatewayFactory(std::move(gatewayFactory))
{
}

std::shared_ptr<IServiceGateway> ZVServiceGatewayPool::Get(ZVKumiroConnectionParametersIf const& settings)
{
    std::lock_guard<std::mutex> const hold(m_mutex);
    ZVKumiroConnectionParameters key(settings);
    if (auto const found = m_gateways.find(key); found != m_gateways.end())
        return found->second;
    // If either factory throws here, emplace is never reached, so nothing is stored and the next
    // Get for these settings tries again.
    auto gateway = m_gatewayFactory->MakeServiceGateway(makeFinder(settings));
    m_gateways.emplace(std::move(key), gateway);
    return gateway;
}

// Found by id, a service is addressed under the name the user configured,
// not under the host names it registered with.
std::shared_ptr<IServiceFinder> ZVServiceGatewayPool::makeFinder(ZVKumiroConnectionParametersIf const& settings) const
{
    std::string const server = settings.Server();
    // A non-empty service id wins: settings with an id and server "srv" get the by-id finder
    // wrapped with "srv", and the name derivation function is never called. Without an id, the
    // lookup uses the derived name, the server and kServiceNamespace.
    if (!settings.ServiceId().empty())
        return std::make_shared<SubstituteServerName::ServiceFinder>(
            m_finderFactory->MakeServiceFinderById(settings.ServiceId()), server);
    return m_finderFactory->MakeServiceFinderByNameHostnameAndNamespace(m_serviceNameDerivation(settings), server,
                                                                        kServiceNamespace);
}
