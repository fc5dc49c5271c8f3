#pragma once
// Bearer tokens for every service but the directory and the authentication
// service. Tokens live in a cache folder shared by every process that uses
// it (one entry per service name, written atomically, 0600); a call uses
// the cached token until its lifetime ends and fetches a new one when none
// is cached or the service refused it. One thread of its own refreshes,
// at random intervals, the tokens used since its last round and removes
// expired or unreadable entries. Any number of threads may call it.
#include "ClockAndRandom.h"
#include "DirectoryKeyValueStorage.h"
#include "IAuthenticator.h"
#include "IOAuth2Client.h"
#include "JwtCachedToken.h"
#include "LibraryLogger.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace VNT::ClientCommunications {

// When the refresh thread wakes: after a random whole number (0 to 719) of
// steps, each a minute unless a test says otherwise; ages and expiries
// read the clock.
struct TokenRefreshTiming
{
    Clock clock = systemClock();
    // Empty: a minimal-standard generator seeded once from /dev/urandom.
    UniformRandom random;
    std::chrono::steady_clock::duration step = std::chrono::minutes(1);
};

class JwtAuthenticator : public IAuthenticator
{
public:
    // Starts the refresh thread; std::system_error when it cannot start.
    JwtAuthenticator(std::shared_ptr<IOAuth2Client> oauth2Client, std::string const& cacheFolder,
                     std::chrono::microseconds minRefreshInterval, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                     TokenRefreshTiming timing = {});
    // Cancels a refresh in flight and joins the thread; never waits for
    // the network.
    ~JwtAuthenticator() override;
    JwtAuthenticator(JwtAuthenticator const&) = delete;
    JwtAuthenticator& operator=(JwtAuthenticator const&) = delete;

    // Token failures (OAuth2Exception, std::runtime_error, the gateway's
    // exceptions) and storage failures reach the caller.
    void AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                           VNT::Cancellation::Token token) override;
    // Reuses a token cached less than minRefreshInterval ago, else fetches
    // one; always true.
    bool AddFreshAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                VNT::Cancellation::Token token) override;

private:
    // The live entry, or an empty one; an expired or unreadable entry is
    // removed on the way.
    JwtCachedToken readFromCache(std::string const& name);
    bool parseEntry(std::string const& text, JwtCachedToken& entry);
    void useCachedToken(IServiceRequest& request, std::string const& name, JwtCachedToken const& entry,
                        char const* what);
    void internalAddFreshAuthentication(std::shared_ptr<IServiceRequest> const& request, std::string const& name,
                                        VNT::Cancellation::Token token);
    void fetchAndStore(std::string const& name, std::shared_ptr<IRootRequestMetaData> meta,
                       VNT::Cancellation::Token token, JwtCachedToken& entry);
    void scheduleTokenUpdate(std::string const& name);
    void maintenanceThread();
    void waitForNextRound(VNT::Cancellation::Token const& stop);
    void maintainCache(VNT::Cancellation::Token const& stop);
    void updateTokens(VNT::Cancellation::Token const& stop);
    void removeExpiredTokens();
    void removeIfExpired(std::string const& entryName);
    std::chrono::system_clock::time_point now() const;

    std::shared_ptr<IOAuth2Client> m_client;
    std::chrono::microseconds m_minRefreshInterval;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::shared_ptr<IRootRequestMetaData> m_refreshMetaData;
    DirectoryKeyValueStorage m_cache;
    TokenRefreshTiming m_timing;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<std::string> m_usedServiceNames;
    VNT::Cancellation::TokenSource m_stopSource;
    std::thread m_thread;
};

} // namespace VNT::ClientCommunications
