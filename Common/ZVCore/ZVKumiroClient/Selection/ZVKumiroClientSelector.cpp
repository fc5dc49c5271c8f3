/*
 * Chooses, per connection, between the legacy transport and the service gateway in a fixed order.
 * Settings without the gateway protocol, or with the forced-legacy flag, get legacy at once.
 * Otherwise a recently remembered failure is thrown again; then the cache is tried, then discovery
 * by a supplied service id, then by the derived name on the given host, on an id asked from the
 * server, and on resolved names. If all of these find nothing, a legacy verdict is cached. m_mutex
 * guards only the two maps, so concurrent callers may search for the same key at the same time.
 */
#include "ZVKumiroClientSelector.h"

#include "TokenSource.h"
#include "ZVStringConv.h"
#include "ZVTraceIf.h"
#include "zvHostNames.h"

#include <chrono>
#include <ctime>

namespace {

// Every service of the product registers under this discovery namespace.
char const kNamespace[] = "Zarvelin";

std::string textOf(char const* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

void traceVerdict(ZVSeverity severity, char const* text, ZVKumiroConnectionParametersIf const& settings)
{
    zvTraceIf(true, severity, [&](ZVTrace& record) {
        record << text << A2Wstring(textOf(settings.Server())) << L":" << settings.Port();
    });
}

} // namespace

// Per-call state shared by every step of one selection. settings is the caller's own object, so a
// found service id reaches the caller.
struct ZVKumiroClientSelector::Context
{
    explicit Context(ZVKumiroConnectionParametersIf& settings)
        : key(settings), settings(settings), server(textOf(settings.Server()))
    {
        ToLower(server);
    }

    // Copied before any step writes a service id, so the cache and failure maps are keyed by the
    // settings exactly as the caller passed them.
    ZVKumiroConnectionParameters const key;
    ZVKumiroConnectionParametersIf& settings;
    std::string server;
    std::string serviceName;
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> finder;
    bool legacy = true;
};

long ZVKumiroClientSelector::currentTime()
{
    return static_cast<long>(std::time(nullptr));
}

ZVKumiroClientSelector::ZVKumiroClientSelector(
    ServiceNameDerivation serviceNameDerivation,
    std::shared_ptr<VNT::ClientCommunications::IServiceFinderFactory> finderFactory, FqdnResolver fqdnResolver,
    ServiceIdQuery serviceIdResolver, Clock clock)
    : m_serviceNameDerivation(std::move(serviceNameDerivation)), m_finderFactory(std::move(finderFactory)),
      m_fqdnResolver(std::move(fqdnResolver)), m_serviceIdResolver(std::move(serviceIdResolver)),
      m_clock(std::move(clock))
{
}

bool ZVKumiroClientSelector::useLegacyClient(ZVKumiroConnectionParametersIf& settings)
{
    // Settings that do not offer the gateway protocol never reach discovery, the cache or the
    // failure map.
    if ((settings.AuthenticationProtocols() & kZVServiceGatewayProtocol) == 0)
        return true;
    if (settings.ForceLegacyClient()) {
        traceVerdict(eZVSeverityWarning, "Forced to use legacy client with system passphrase for ", settings);
        return true;
    }
    Context context(settings);
    // Throws the remembered error when discovery for the same key failed less than
    // kFailureMemorySeconds ago.
    rethrowRecentFailure(context.key);
    try {
        if (select(context))
            return context.legacy;
    } catch (...) {
        // Only thrown errors are remembered. A search that simply finds nothing does not throw; it
        // caches a legacy verdict instead.
        rememberFailure(context.key);
        throw;
    }
    if (context.legacy)
        traceVerdict(eZVSeverityInfo, "Using legacy client with system passphrase for ", settings);
    return context.legacy;
}

// True when the verdict came from the cache (no trace then).
bool ZVKumiroClientSelector::select(Context& context)
{
    if (tryCache(context))
        return true;
    // A supplied service id that finds nothing falls through to the name-based search. Only when
    // both find nothing is legacy cached.
    if (!trySuppliedServiceId(context) && !tryServiceNameBased(context))
        fallbackToLegacy(context);
    return false;
}

void ZVKumiroClientSelector::rethrowRecentFailure(ZVKumiroConnectionParameters const& key)
{
    std::exception_ptr error;
    long age = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto const found = m_failures.find(key);
        if (found == m_failures.end())
            return;
        age = m_clock() - found->second.time;
        // A negative age means the clock went back, and the entry is dropped like an expired one.
        // For example, a failure at 1000 is thrown again through 1029 and forgotten at 1030.
        if (age >= kFailureMemorySeconds || age < 0) {
            m_failures.erase(found);
            return;
        }
        error = found->second.error;
    }
    zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
        record << L"Service discovery for " << A2Wstring(textOf(key.Server())) << L":" << key.Port() << L" failed "
               << age << L" s ago; not asked again before " << kFailureMemorySeconds << L" s have passed";
    });
    std::rethrow_exception(error);
}

void ZVKumiroClientSelector::rememberFailure(ZVKumiroConnectionParameters const& key)
{
    Failure failure{std::current_exception(), m_clock()};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.insert_or_assign(key, std::move(failure));
}

bool ZVKumiroClientSelector::tryCache(Context& context)
{
    long timeAdded = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto const found = m_cache.find(context.key);
        if (found == m_cache.end())
            return false;
        found->second.timeLastUsed = m_clock();
        context.finder = found->second.finder;
        timeAdded = found->second.timeAdded;
    }
    // A cached finder is run again, under its deadline, on every call. A cached null finder is a
    // legacy verdict that holds for kLegacyVerdictSeconds; one added at 1000 holds through 1299.
    if (context.finder) {
        if (tryFinder(context))
            return true;
    } else if (m_clock() - timeAdded < kLegacyVerdictSeconds) {
        context.legacy = true;
        return true;
    }
    // Reached when the finder found nothing or the verdict expired: the entry is removed and the
    // full search follows. It is erased only if it is still the entry read above, because another
    // thread may have cached a newer one in the meantime.
    eraseIfAddedAt(context.key, timeAdded);
    context.finder.reset();
    return false;
}

void ZVKumiroClientSelector::eraseIfAddedAt(ZVKumiroConnectionParameters const& key, long timeAdded)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const found = m_cache.find(key);
    if (found != m_cache.end() && found->second.timeAdded == timeAdded)
        m_cache.erase(found);
}

bool ZVKumiroClientSelector::trySuppliedServiceId(Context& context)
{
    std::string const serviceId = context.settings.ServiceId();
    if (serviceId.empty())
        return false;
    context.finder = m_finderFactory->MakeServiceFinderById(serviceId);
    return tryFinderAndAddToCacheIfDone(context);
}

bool ZVKumiroClientSelector::tryServiceNameBased(Context& context)
{
    // An empty derived name skips the host, id-query and name-resolution steps alike.
    context.serviceName = m_serviceNameDerivation(context.settings);
    if (context.serviceName.empty())
        return false;
    return tryGivenServerName(context) || tryAskServiceForServiceId(context) || tryNameResolution(context);
}

bool ZVKumiroClientSelector::tryGivenServerName(Context& context)
{
    return !context.server.empty() && tryFinderByHost(context, context.server);
}

bool ZVKumiroClientSelector::tryAskServiceForServiceId(Context& context)
{
    ZVKumiroConnectionParameters asked(context.settings);
    // A service name already in the settings wins; the derived one only fills the gap for the
    // query path.
    if (asked.ServiceName().empty())
        asked.ServiceName(context.serviceName);
    std::string const serviceId = m_serviceIdResolver(asked);
    if (serviceId.empty())
        return false;
    context.finder = m_finderFactory->MakeServiceFinderById(serviceId);
    return tryFinderAndAddToCacheIfDone(context);
}

bool ZVKumiroClientSelector::tryNameResolution(Context& context)
{
    // For example, server "db1" resolving to "db1.example.org" tries the full name. Its short form
    // "db1" equals the server, so it is not tried again. A result that is not fully qualified ends
    // this step.
    std::string const fqdn = m_fqdnResolver(context.server);
    if (!fqdn.empty() && fqdn != context.server && tryFinderByHost(context, fqdn))
        return true;
    if (!IsHostFQDN(fqdn))
        return false;
    std::string const shortName = fqdn.substr(0, fqdn.find('.'));
    return !shortName.empty() && shortName != context.server && tryFinderByHost(context, shortName);
}

bool ZVKumiroClientSelector::tryFinderByHost(Context& context, std::string const& host)
{
    context.finder =
        m_finderFactory->MakeServiceFinderByNameHostnameAndNamespace(context.serviceName, host, kNamespace);
    return tryFinderAndAddToCacheIfDone(context);
}

bool ZVKumiroClientSelector::tryFinder(Context& context)
{
    // Each Find is bounded by a 15 s cancellation deadline.
    VNT::Cancellation::TokenSource const deadline{std::chrono::microseconds(kFinderTimeoutMicroseconds)};
    auto const found = context.finder ? context.finder->Find(deadline.getToken()) : nullptr;
    if (!found)
        return false;
    auto const services = found->getAllServices();
    // Only the first service found is judged; an empty list or a null first entry counts as
    // nothing found.
    if (services.empty() || !services.front())
        return false;
    auto const& service = services.front();
    // A service with no endpoint certificate is reached over the legacy transport, so no service
    // id is written back.
    context.legacy = service->getEndpointCertificate().empty();
    if (!context.legacy)
        context.settings.ServiceId(service->getId());
    return true;
}

bool ZVKumiroClientSelector::tryFinderAndAddToCacheIfDone(Context& context)
{
    if (!tryFinder(context))
        return false;
    addToCache(context);
    return true;
}

void ZVKumiroClientSelector::addToCache(Context const& context)
{
    long const now = m_clock();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cache.insert_or_assign(context.key, DiscoveredService{context.finder, now, now});
}

void ZVKumiroClientSelector::fallbackToLegacy(Context& context)
{
    // The null finder marks the cached entry as a legacy verdict for tryCache.
    context.finder.reset();
    context.legacy = true;
    addToCache(context);
}
