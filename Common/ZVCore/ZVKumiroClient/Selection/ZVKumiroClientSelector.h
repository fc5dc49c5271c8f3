#pragma once
// Decides, per server connection, whether a call goes over the legacy
// Kumiro transport (logon with the system pass phrase) or through the
// security framework's service gateway. The full selector asks service
// discovery and takes the gateway only for a service registered with an
// endpoint certificate; its verdicts are cached per connection settings.
// Discovery errors leave useLegacyClient as thrown; a failed discovery is
// remembered for a short while and thrown again at once, so that a directory
// that is down does not hold every call for the finder's time-out.
// useLegacyClient may be called from any thread; the cache's lock is never
// held while a finder runs.
#include "IServiceFinder.h"
#include "IServiceFinderFactory.h"
#include "ZVKumiroConnectionParameters.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ZVKumiroClientSelectorIf
{
public:
    // True: legacy transport; false: service gateway. The selector may set
    // the settings' service id for the gateway to use.
    virtual bool useLegacyClient(ZVKumiroConnectionParametersIf& settings) = 0;
    virtual ~ZVKumiroClientSelectorIf() = default;
};

// For environments that allow only one of the two transports.
class ZVKumiroClientSelectorForced final : public ZVKumiroClientSelectorIf
{
public:
    explicit ZVKumiroClientSelectorForced(bool useLegacy) : m_useLegacy(useLegacy) {}
    bool useLegacyClient(ZVKumiroConnectionParametersIf&) override { return m_useLegacy; }

private:
    bool m_useLegacy;
};

class ZVKumiroClientSelector final : public ZVKumiroClientSelectorIf
{
public:
    using ServiceNameDerivation = std::function<std::string(ZVKumiroConnectionParametersIf const&)>;
    using FqdnResolver = std::function<std::string(std::string const&)>;
    using ServiceIdQuery = std::function<std::string(ZVKumiroConnectionParametersIf const&)>;
    // Calendar seconds.
    using Clock = std::function<long()>;

    static constexpr long kLegacyVerdictSeconds = 300;
    static constexpr long kFailureMemorySeconds = 30;
    static constexpr long long kFinderTimeoutMicroseconds = 15000000;

    static long currentTime();

    ZVKumiroClientSelector(ServiceNameDerivation serviceNameDerivation,
                           std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> finderFactory,
                           FqdnResolver fqdnResolver, ServiceIdQuery serviceIdResolver, Clock clock = currentTime);

    bool useLegacyClient(ZVKumiroConnectionParametersIf& settings) override;

private:
    struct DiscoveredService
    {
        // Empty for a legacy verdict.
        std::shared_ptr<VNT::ClientCommunications::IServiceFinder> finder;
        long timeAdded = 0;
        long timeLastUsed = 0;
    };
    struct Failure
    {
        std::exception_ptr error;
        long time = 0;
    };
    struct Context;

    bool select(Context& context);
    void rethrowRecentFailure(ZVKumiroConnectionParameters const& key);
    void rememberFailure(ZVKumiroConnectionParameters const& key);

    bool tryCache(Context& context);
    void eraseIfAddedAt(ZVKumiroConnectionParameters const& key, long timeAdded);
    bool trySuppliedServiceId(Context& context);
    bool tryServiceNameBased(Context& context);
    bool tryGivenServerName(Context& context);
    bool tryAskServiceForServiceId(Context& context);
    bool tryNameResolution(Context& context);
    bool tryFinderByHost(Context& context, std::string const& host);
    bool tryFinder(Context& context);
    bool tryFinderAndAddToCacheIfDone(Context& context);
    void addToCache(Context const& context);
    void fallbackToLegacy(Context& context);

    ServiceNameDerivation m_serviceNameDerivation;
    std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> m_finderFactory;
    FqdnResolver m_fqdnResolver;
    ServiceIdQuery m_serviceIdResolver;
    Clock m_clock;
    std::mutex m_mutex;
    std::map<ZVKumiroConnectionParameters, DiscoveredService> m_cache;
    std::map<ZVKumiroConnectionParameters, Failure> m_failures;
};
