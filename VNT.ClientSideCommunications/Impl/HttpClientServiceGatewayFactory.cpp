/*
 * Starts one connection pool in the constructor and shares it with every gateway it makes. Each
 * Create(service) returns a new HttpClientServiceGateway bound to that pool, the logger, the
 * tracing flag and the trust. A nonzero code from Initialize ends construction with a
 * runtime_error that carries the code.
 */
#include "HttpClientServiceGatewayFactory.h"

#include "HttpClientServiceGateway.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace VNT::ClientCommunications {

namespace {

unsigned long const kIdleSeconds = 300;
unsigned long const kWakeSeconds = 300;

} // namespace

// The pool copies logger before m_logger moves it, which holds only while m_pool is declared
// before m_logger.
HttpClientServiceGatewayFactory::HttpClientServiceGatewayFactory(std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                                 bool successTracing,
                                                                 UnregisteredCertificateTrust trust)
    : m_pool(std::make_shared<VNTZVCore::ZVKumiroSyncConnectionPool>(logger)), m_logger(std::move(logger)),
      m_successTracing(successTracing), m_trust(trust)
{
    m_pool->EnableSuccessTracing(successTracing);
    unsigned long const result = m_pool->Initialize(kIdleSeconds, kWakeSeconds);
    if (result != 0)
        throw std::runtime_error("Connection pool initialization failed due to error " + std::to_string(result));
}

std::shared_ptr<IHttpClientServiceGatewayFactory>
HttpClientServiceGatewayFactory::Create(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing,
                                        UnregisteredCertificateTrust trust)
{
    return std::make_shared<HttpClientServiceGatewayFactory>(std::move(logger), successTracing, trust);
}

std::shared_ptr<IServiceGateway> HttpClientServiceGatewayFactory::Create(std::shared_ptr<IService> service)
{
    // Every gateway shares m_pool; none gets a pool of its own.
    return HttpClientServiceGateway::Create(std::move(service), m_pool, m_logger, m_successTracing, m_trust);
}

} // namespace VNT::ClientCommunications
