/*
 * Adds a bearer token header to requests, keyed by service name and kept as JSON entries in a file
 * cache. A request uses a cached token while it is unexpired; fresh authentication also needs it
 * refreshed within the minimum interval. Otherwise the token is fetched from the OAuth2 client and
 * stored. Each use records the service name, and a background thread started by the constructor
 * wakes at random intervals. It refreshes the tokens of names used since its last round and
 * deletes expired or unreadable entries.
 */
#include "JwtAuthenticator.h"

#include "CorrelationHeaders.h"
#include "RootRequestMetaData.h"

#include <random>

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

// Refresh rounds are 0 to 719 steps apart: within half a day, so that a
// token in use is renewed before a typical lifetime ends.
constexpr std::uint32_t kRefreshSteps = 720;

UniformRandom minimalStandardRandom()
{
    // A seed of 0 becomes 1 in the generator itself.
    return
        [generator = std::minstd_rand(deviceRandom()())]() mutable { return static_cast<std::uint32_t>(generator()); };
}

// Only the random source gets a default; the clock and step are used as given.
TokenRefreshTiming completed(TokenRefreshTiming timing)
{
    if (!timing.random)
        timing.random = minimalStandardRandom();
    return timing;
}

} // namespace

JwtAuthenticator::JwtAuthenticator(std::shared_ptr<IOAuth2Client> oauth2Client, std::string const& cacheFolder,
                                   std::chrono::microseconds minRefreshInterval,
                                   std::shared_ptr<VNT::LibraryLogger::ILogger> logger, TokenRefreshTiming timing)
    : m_client(std::move(oauth2Client)), m_minRefreshInterval(minRefreshInterval), m_logger(std::move(logger)),
      m_refreshMetaData(RootRequestMetaData::getInfrastructureMetaData(CorrelationHeaders::kUpdateJwtToken)),
      m_cache(cacheFolder), m_timing(completed(std::move(timing))),
      m_stopSource(VNT::Cancellation::TokenSource::makeState()), m_thread([this] { maintenanceThread(); })
{
}

JwtAuthenticator::~JwtAuthenticator()
{
    {
        // Cancelling and notifying under the lock means the thread either has not yet tested its
        // predicate, and sees the cancel, or is already waiting and gets the notification. No
        // wake-up is lost.
        std::lock_guard<std::mutex> const lock(m_mutex);
        m_stopSource.cancel();
        m_wake.notify_all();
    }
    // Joined outside the lock, since the thread needs the mutex to leave its wait.
    m_thread.join();
}

std::chrono::system_clock::time_point JwtAuthenticator::now() const
{
    return m_timing.clock();
}

void JwtAuthenticator::AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                         VNT::Cancellation::Token token)
{
    std::string const name = service->getName();
    // An empty access token means nothing usable was cached: absent, unreadable or expired.
    JwtCachedToken const entry = readFromCache(name);
    if (!entry.token.access_token.empty())
        useCachedToken(*request, name, entry, "Using cached token for ");
    else
        internalAddFreshAuthentication(request, name, token);
}

bool JwtAuthenticator::AddFreshAuthentication(std::shared_ptr<IServiceRequest> request,
                                              std::shared_ptr<IService> service, VNT::Cancellation::Token token)
{
    std::string const name = service->getName();
    JwtCachedToken const entry = readFromCache(name);
    // Compared this way round so that no far-off time in a file can
    // overflow the difference.
    bool const recent = entry.getRefreshed() > now() - m_minRefreshInterval;
    // With a minimum interval of 10 s, a token refreshed 4 s ago is reused. One refreshed 15 s ago
    // is fetched anew even if unexpired.
    if (!entry.token.access_token.empty() && recent)
        useCachedToken(*request, name, entry, "Using recently cached token for ");
    else
        internalAddFreshAuthentication(request, name, token);
    // Failures arrive as exceptions from the fetch, so the result is always true.
    return true;
}

void JwtAuthenticator::useCachedToken(IServiceRequest& request, std::string const& name, JwtCachedToken const& entry,
                                      char const* what)
{
    // Marks the name as used, so the next maintenance round refreshes its token.
    scheduleTokenUpdate(name);
    request.addHeader("Authorization", "Bearer " + entry.token.access_token);
    LogMessage(m_logger, __FILE__, __LINE__, "AddAuthentication", ILogger::Trace, what, name);
}

JwtCachedToken JwtAuthenticator::readFromCache(std::string const& name)
{
    std::string const text = m_cache.read(name);
    JwtCachedToken entry;
    if (text.empty())
        return entry;
    if (!parseEntry(text, entry)) {
        // Another run may have left anything here; asking anew beats
        // failing every call until someone deletes the file.
        LogMessage(m_logger, __FILE__, __LINE__, "readFromCache", ILogger::Warning,
                   "Removing unreadable cached token for ", name);
        m_cache.remove(name);
        return JwtCachedToken{};
    }
    // An expiry equal to now still counts as valid; removeIfExpired uses the same boundary.
    if (entry.getExpiry() >= now())
        return entry;
    // Expired entries are removed at once rather than left for the maintenance thread.
    m_cache.remove(name);
    return JwtCachedToken{};
}

bool JwtAuthenticator::parseEntry(std::string const& text, JwtCachedToken& entry)
{
    // The parser's message quotes the whole entry, token included: it is
    // never passed on.
    try {
        VNT::ObjectMapping::DeserializeFromJSON(entry, text);
        return true;
    } catch (std::runtime_error const&) {
        return false;
    }
}

void JwtAuthenticator::internalAddFreshAuthentication(std::shared_ptr<IServiceRequest> const& request,
                                                      std::string const& name, VNT::Cancellation::Token token)
{
    JwtCachedToken entry;
    // The request's own metadata goes with the token request. If fetching throws, nothing is
    // cached or scheduled and no header is added.
    fetchAndStore(name, RootRequestMetaData::getFromRequest(request), std::move(token), entry);
    scheduleTokenUpdate(name);
    LogMessage(m_logger, __FILE__, __LINE__, "internalAddFreshAuthentication", ILogger::Trace, "Using fresh token for ",
               name);
    request->addHeader("Authorization", "Bearer " + entry.token.access_token);
}

void JwtAuthenticator::fetchAndStore(std::string const& name, std::shared_ptr<IRootRequestMetaData> meta,
                                     VNT::Cancellation::Token token, JwtCachedToken& entry)
{
    // The time is taken before the request, so a slow answer makes the entry look older, never
    // newer, than the token.
    entry.lastRefreshed = std::chrono::time_point_cast<std::chrono::microseconds>(now());
    entry.servicename = name;
    entry.token = m_client->GetToken(name, std::move(meta), std::move(token));
    // Saved only after GetToken returns, so a throwing client leaves the old entry in place.
    m_cache.save(name, VNT::ObjectMapping::SerializeToJSON(entry));
}

void JwtAuthenticator::scheduleTokenUpdate(std::string const& name)
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    // A set, so any number of uses between rounds cause one refresh.
    m_usedServiceNames.insert(name);
}

void JwtAuthenticator::maintenanceThread()
{
    LogMessage(m_logger, __FILE__, __LINE__, "maintenanceThread", ILogger::Trace, "Thread starting");
    VNT::Cancellation::Token const stop = m_stopSource.getToken();
    while (!stop.isCancelled()) {
        // After a cancel the wait returns at once and one more pass runs. updateTokens then sends
        // nothing, but expired entries are still removed.
        waitForNextRound(stop);
        maintainCache(stop);
    }
    LogMessage(m_logger, __FILE__, __LINE__, "maintenanceThread", ILogger::Trace, "Thread exiting");
}

void JwtAuthenticator::waitForNextRound(VNT::Cancellation::Token const& stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A random value of 1000 gives 1000 % 720 = 280 steps; a value of 0 ends the wait at once. The
    // steady clock keeps system clock changes from stretching the wait.
    auto const deadline = std::chrono::steady_clock::now() + (m_timing.random() % kRefreshSteps) * m_timing.step;
    // The predicate ends the wait early on a cancel and sends spurious wake-ups back to waiting.
    m_wake.wait_until(lock, deadline, [&stop] { return stop.isCancelled(); });
}

void JwtAuthenticator::maintainCache(VNT::Cancellation::Token const& stop)
{
    // Nothing may end the thread: its owner's destructor joins it.
    try {
        updateTokens(stop);
        removeExpiredTokens();
    } catch (std::exception const& error) {
        LogMessage(m_logger, __FILE__, __LINE__, "maintenanceThread", ILogger::Warning, "Caught exception '",
                   error.what(), "' while maintaining the token cache");
    }
}

void JwtAuthenticator::updateTokens(VNT::Cancellation::Token const& stop)
{
    std::set<std::string> names;
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        // The swap takes the names and empties the shared set in one step under the lock, so
        // requests are not held up by the network calls below. Names used meanwhile wait for the
        // next round.
        names.swap(m_usedServiceNames);
    }
    for (std::string const& name : names) {
        // Checked before each request as well: once stopping, nothing more
        // goes to the network.
        if (stop.isCancelled())
            return;
        LogMessage(m_logger, __FILE__, __LINE__, "updateTokens", ILogger::Trace, "Refreshing token for ", name);
        try {
            JwtCachedToken entry;
            // Refreshes use the infrastructure metadata and pass the stop token to the client. A
            // name whose refresh fails has already left the set and is not retried next round
            // unless used again.
            fetchAndStore(name, m_refreshMetaData, stop, entry);
        } catch (std::exception const& error) {
            LogMessage(m_logger, __FILE__, __LINE__, "updateTokens", ILogger::Warning, "Caught exception '",
                       error.what(), "' when trying to refresh token for ", name);
        }
    }
}

void JwtAuthenticator::removeExpiredTokens()
{
    for (std::string const& entryName : m_cache.getEntriesNames()) {
        try {
            // Each entry is checked on its own, so one failing file does not stop the rest.
            removeIfExpired(entryName);
        } catch (std::exception const& error) {
            LogMessage(m_logger, __FILE__, __LINE__, "removeExpiredTokens", ILogger::Warning, "Caught exception '",
                       error.what(), "' when checking cached token ", entryName);
        }
    }
}

void JwtAuthenticator::removeIfExpired(std::string const& entryName)
{
    // Works by entry name, as the cache lists entries rather than services.
    std::string const text = m_cache.readByEntryName(entryName);
    if (text.empty())
        return;
    JwtCachedToken entry;
    if (!parseEntry(text, entry)) {
        LogMessage(m_logger, __FILE__, __LINE__, "removeExpiredTokens", ILogger::Warning,
                   "Removing unreadable cached token ", entryName);
        // Unreadable entries are removed, as in readFromCache.
        m_cache.removeByEntryName(entryName);
    } else if (entry.getExpiry() < now()) {
        LogMessage(m_logger, __FILE__, __LINE__, "removeExpiredTokens", ILogger::Trace, "Removing expired token for ",
                   entry.servicename);
        m_cache.removeByEntryName(entryName);
    }
}

} // namespace VNT::ClientCommunications
