/*
 * Every maker goes through makeHttpClient. The selector judges a copy of the caller's settings,
 * the factory for the chosen transport builds the HTTP client from that copy, and the maker hands
 * the client to the wrapper for its request kind, returning a new object that the caller owns.
 */
#include "ZVKumiroClientFactory.h"

#include "ZVServiceGatewayGetFile.h"
#include "ZVServiceGatewayGetToMemory.h"
#include "ZVServiceGatewayKumiroClient.h"

#include <stdexcept>

ZVKumiroClientFactory::ZVKumiroClientFactory(std::shared_ptr<ZVKumiroClientSelectorIf> selector,
                                             std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> legacyFactory,
                                             std::shared_ptr<ZVKumiroSyncHttpClientFactoryIf> gatewayFactory)
    : m_selector(std::move(selector)), m_legacyFactory(std::move(legacyFactory)),
      m_gatewayFactory(std::move(gatewayFactory))
{
}

ZVKumiroClientIf* ZVKumiroClientFactory::makeKumiroClient(ZVKumiroConnectionParametersIf const& settings)
{
    return new ZVServiceGatewayKumiroClient(makeHttpClient(settings));
}

ZVKumiroSyncGetToMemoryIf* ZVKumiroClientFactory::makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings)
{
    return new ZVServiceGatewayGetToMemory(makeHttpClient(settings));
}

ZVKumiroSyncGetFileIf* ZVKumiroClientFactory::makeFileGetter(ZVKumiroConnectionParametersIf const& settings)
{
    return new ZVServiceGatewayGetFile(makeHttpClient(settings));
}

// The selector writes the service id it found into the copy, and the
// gateway client is made from that copy.
std::unique_ptr<ZVKumiroSyncHttpClientIf>
ZVKumiroClientFactory::makeHttpClient(ZVKumiroConnectionParametersIf const& settings)
{
    ZVKumiroConnectionParameters selected(settings);
    // Discovery errors thrown here are not caught, so they leave whichever maker called this.
    bool const legacy = m_selector->useLegacyClient(selected);
    auto const& factory = legacy ? m_legacyFactory : m_gatewayFactory;
    // A factory is null when its transport was not allowed. If the selector picks that transport
    // anyway, the selector and factories are wired inconsistently, and this is reported as
    // logic_error rather than returned as a null client.
    if (!factory)
        throw std::logic_error(legacy ? "[ZVKumiroClientFactory] the legacy client is not allowed"
                                      : "[ZVKumiroClientFactory] the modern client is not allowed");
    return factory->Create(selected);
}
