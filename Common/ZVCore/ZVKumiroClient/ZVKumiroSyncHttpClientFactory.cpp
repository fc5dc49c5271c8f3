/*
 * Builds request clients that share the factory's pool, first adjusting the TLS settings of the
 * connection settings they are given. ConnectionSettingsFor leaves the settings unchanged when
 * they use no authentication protocol, no listed port and no service name. Otherwise the transport
 * policy decides between TLS from the start, an in-band upgrade, or plain text.
 */
#include "ZVKumiroSyncHttpClientFactory.h"

#include "ZVKumiroSyncHttpClient.h"
#include "ZVTransportPolicy.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

bool isKumiroTlsPort(unsigned short port)
{
    static constexpr std::array<unsigned short, 7> kPorts = {2064, 2910, 2938, 2939, 2941, 2942, 2943};
    return std::find(kPorts.begin(), kPorts.end(), port) != kPorts.end();
}

bool upgradesInBand(unsigned short port)
{
    return port == 2938 || port == 2942;
}

} // namespace

ZVKumiroSyncHttpClientFactory::ZVKumiroSyncHttpClientFactory(std::shared_ptr<ZVKumiroSyncConnectionPoolIf> pool)
    : m_pool(std::move(pool))
{
}

ZVKumiroConnectionParameters
ZVKumiroSyncHttpClientFactory::ConnectionSettingsFor(ZVKumiroConnectionParametersIf const& settings)
{
    ZVKumiroConnectionParameters chosen(settings);
    // Any one of an authentication protocol, a listed port or a service name puts the settings
    // under the TLS policy.
    if (settings.AuthenticationProtocols() == 0 && !isKumiroTlsPort(settings.Port()) && settings.ServiceName().empty())
        return chosen;
    bool const tls = zv_use_ssl();
    // Examples: port 2938 with both policy switches on starts plain and upgrades; port 2910 with
    // TLS on uses TLS directly; with TLS off, both flags end up false.
    bool const fallback = tls && upgradesInBand(settings.Port()) && zv_use_ssl_enable_legacy_fallback();
    chosen.EnableSSL(tls && !fallback);
    chosen.UseTLSProtocolUpgrade(fallback);
    chosen.DisableDefaultCertChecks(true);
    return chosen;
}

std::unique_ptr<ZVKumiroSyncHttpClientIf>
ZVKumiroSyncHttpClientFactory::Create(ZVKumiroConnectionParametersIf const& settings)
{
    // The client borrows the pool without owning it; the factory's shared_ptr keeps it alive only
    // as long as the factory lives.
    return std::make_unique<ZVKumiroSyncHttpClient>(ConnectionSettingsFor(settings), m_pool.get());
}
