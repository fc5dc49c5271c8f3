#pragma once
// Makes the legacy request clients, all on one shared pool, and fixes the
// TLS settings of the product's Kumiro ports: ports 2938 and 2942 connect
// in plain text and switch to TLS in band, the other TLS ports use TLS
// from the first byte. The server's certificate is not checked by the TLS
// layer's defaults there: the Kumiro servers use their own certificates,
// and the logon's secrets travel inside the encrypted parameter block.
#include "ZVKumiroConnectionParameters.h"
#include "ZVKumiroInterfaces.h"
#include "ZVKumiroSyncHttpClientIf.h"

#include <memory>

class ZVKumiroSyncHttpClientFactory final : public ZVKumiroSyncHttpClientFactoryIf
{
public:
    explicit ZVKumiroSyncHttpClientFactory(std::shared_ptr<ZVKumiroSyncConnectionPoolIf> pool);

    // Never null.
    std::unique_ptr<ZVKumiroSyncHttpClientIf> Create(ZVKumiroConnectionParametersIf const& settings) override;

    // The settings a client of these settings connects with.
    static ZVKumiroConnectionParameters ConnectionSettingsFor(ZVKumiroConnectionParametersIf const& settings);

private:
    std::shared_ptr<ZVKumiroSyncConnectionPoolIf> m_pool;
};
