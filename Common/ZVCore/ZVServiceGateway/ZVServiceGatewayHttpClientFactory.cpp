/*
 * Builds the modern transport's request clients: each Create pairs the pool's gateway for the
 * given settings with the shared request factory.
 */
#include "ZVServiceGatewayHttpClientFactory.h"

#include "ZVServiceGatewayHttpClient.h"

ZVServiceGatewayHttpClientFactory::ZVServiceGatewayHttpClientFactory(
    std::shared_ptr<ZVServiceGatewayPoolIf> pool,
    std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> requestFactory)
    : m_pool(std::move(pool)), m_requestFactory(std::move(requestFactory))
{
}

std::unique_ptr<ZVKumiroSyncHttpClientIf>
ZVServiceGatewayHttpClientFactory::Create(ZVKumiroConnectionParametersIf const& settings)
{
    // Equal settings reach the same pooled gateway, so clients made for one server share it; an
    // exception thrown by the pool passes straight out.
    return std::make_unique<ZVServiceGatewayHttpClient>(m_pool->Get(settings), m_requestFactory);
}
