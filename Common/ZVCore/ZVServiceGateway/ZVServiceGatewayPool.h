#pragma once
// One service gateway per connection settings, made on first use and kept
// for the life of the pool, so that every client of one server shares the
// gateway's failover state and discovery cache. Any thread: Get holds the
// pool's lock while it makes a gateway, so equal settings never get two.
#include "IServiceFinderFactory.h"
#include "IServiceGateway.h"
#include "IServiceGatewayFactory.h"
#include "ZVKumiroConnectionParameters.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ZVServiceGatewayPoolIf
{
public:
    virtual std::shared_ptr<VNT::ClientCommunications::IServiceGateway>
    Get(ZVKumiroConnectionParametersIf const& settings) = 0;
    virtual ~ZVServiceGatewayPoolIf() = default;
};

class ZVServiceGatewayPool final : public ZVServiceGatewayPoolIf
{
public:
    // The service name the directory knows a server's service by, for
    // settings without a service id.
    using ServiceNameDerivation = std::function<std::string(ZVKumiroConnectionParametersIf const&)>;

    ZVServiceGatewayPool(ServiceNameDerivation serviceNameDerivation,
                         std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> finderFactory,
                         std::shared_ptr<VNT::ClientCommunications::IServiceGatewayFactory> gatewayFactory);

    // Errors of the finder or gateway factory are thrown; nothing is kept
    // for those settings then.
    std::shared_ptr<VNT::ClientCommunications::IServiceGateway>
    Get(ZVKumiroConnectionParametersIf const& settings) override;

private:
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder>
    makeFinder(ZVKumiroConnectionParametersIf const& settings) const;

    ServiceNameDerivation m_serviceNameDerivation;
    std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> m_finderFactory;
    std::shared_ptr<VNT::ClientCommunications::IServiceGatewayFactory> m_gatewayFactory;
    std::mutex m_mutex;
    std::map<ZVKumiroConnectionParameters, std::shared_ptr<VNT::ClientCommunications::IServiceGateway>> m_gateways;
};
