#pragma once
// Makes the modern transport's request clients: one per server call, on the
// pool's gateway for the call's settings. Any thread.
#include "IServiceRequestFactory.h"
#include "ZVKumiroSyncHttpClientIf.h"
#include "ZVServiceGatewayPool.h"

#include <memory>

class ZVServiceGatewayHttpClientFactory final : public ZVKumiroSyncHttpClientFactoryIf
{
public:
    ZVServiceGatewayHttpClientFactory(
        std::shared_ptr<ZVServiceGatewayPoolIf> pool,
        std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> requestFactory);

    // The pool's errors are thrown.
    std::unique_ptr<ZVKumiroSyncHttpClientIf> Create(ZVKumiroConnectionParametersIf const& settings) override;

private:
    std::shared_ptr<ZVServiceGatewayPoolIf> m_pool;
    std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> m_requestFactory;
};
