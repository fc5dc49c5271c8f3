#pragma once
// Owns the one keep-alive connection pool (idle limit and wake period 300
// s, with its cleanup thread) that every gateway it makes shares; the pool
// lives as long as the factory and its gateways. Any thread.
#include "IHttpClientServiceGatewayFactory.h"
#include "LibraryLogger.h"
#include "ServiceEndpoint.h"
#include "VNTZVKumiroSyncConnectionPool.h"

#include <memory>

namespace VNT::ClientCommunications {

class HttpClientServiceGatewayFactory : public IHttpClientServiceGatewayFactory
{
public:
    // Throws std::runtime_error("Connection pool initialization failed due
    // to error " code) when the pool cannot start.
    HttpClientServiceGatewayFactory(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing,
                                    UnregisteredCertificateTrust trust);

    static std::shared_ptr<IHttpClientServiceGatewayFactory>
    Create(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing,
           UnregisteredCertificateTrust trust = UnregisteredCertificateTrust::SystemTrust);

    std::shared_ptr<IServiceGateway> Create(std::shared_ptr<IService> service) override;

private:
    std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPool> m_pool;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    bool m_successTracing;
    UnregisteredCertificateTrust m_trust;
};

} // namespace VNT::ClientCommunications
