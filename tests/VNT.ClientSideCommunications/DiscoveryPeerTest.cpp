// Discovery against the security framework peer, through the failover
// gateway the library builds: the finder cache, the Cache-Control field,
// a 204, encoded names; the directory cache seeded and refreshed by its
// maintainer.
#include "CachedSSDServiceFinder.h"
#include "ChildProcess.h"
#include "DirectoryKeyValueStorage.h"
#include "DiscoveryTestSupport.h"
#include "EmptyAuthenticator.h"
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FoundServices.h"
#include "FoundServicesDto.h"
#include "HttpClientServiceGatewayFactory.h"
#include "SSDCacheMaintainer.h"
#include "SSDFoundServicesCache.h"
#include "SafeFileStorage.h"
#include "Service.h"
#include "ServiceFinder.h"
#include "ServiceFinderByUrl.h"
#include "ServiceFinderFactory.h"
#include "ServiceGatewayFactory.h"
#include "ServiceIteratePolicyFactory.h"
#include "ServiceRequestFactory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace VNT::ClientCommunications;
using namespace discoverytest;
using namespace std::chrono_literals;
using VNT::Cancellation::Token;

// Prefix of every finder path here; a name is appended, as in kNonSecure + "aa", and that same
// string is the peer's logged request target and the storage key.
std::string const kNonSecure = "/services/services/nonsecure/name/";

// Wall-clock whole seconds, the unit of the expiryTime values the tests seed and compare; elapsed
// time is measured with steady_clock instead.
long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each test gets its own temporary directory, a peer process started from a rules script, finders
// that reach the peer through the library's failover gateway, and a finder cache on disk; the
// checks read the peer's log and the stored records.
class DiscoveryPeerTest : public testing::Test
{
protected:
    // cacheControl: the peer's own Cache-Control field ("" for none).
    void start(std::string const& rules, std::string const& cacheControl = "max-age=300, stale-while-revalidate=604500")
    {
        // The rules file has to exist before launch, since its path goes to the peer as --script.
        zvtest::writeFile(m_dir.file("rules.json"), rules);
        // Port 0 is passed and the real port is read back through port(); PeerProcess waits for
        // the ready file. The peer's body expiry of 120 and max-stale of 900 are the values
        // CacheControlCase expects whenever the header is absent or unusable.
        m_peer = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--port", "0",
                                     "--log", m_dir.file("peer.log"), "--script", m_dir.file("rules.json"),
                                     "--ready-file", m_dir.file("ready"), "--expiry", "120", "--max-stale", "900",
                                     "--cache-control", cacheControl},
            m_dir.file("ready"));
        ASSERT_TRUE(m_peer->ready());
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_peer->port()); }
    // The failover gateway over a finder of the directory's endpoints.
    std::shared_ptr<IServiceGateway> gatewayOver(std::shared_ptr<IServiceFinder> directory)
    {
        // Built afresh on every call, so failures recorded while one finder runs never carry into
        // another finder's gateway.
        auto const registry =
            std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 30ms), 1min);
        ServiceIteratePolicyFactory policies(registry, nullptr);
        // No HTTP client settings and an empty authenticator: the peer is reached over plain http
        // at 127.0.0.1.
        auto const gateways = ServiceGatewayFactory::Create(HttpClientServiceGatewayFactory::Create(nullptr, false),
                                                            std::make_shared<EmptyAuthenticator>(),
                                                            policies.MakeIterateServiceAfterMaxFailuresPolicy(1));
        return gateways->MakeServiceGateway(std::move(directory));
    }
    std::shared_ptr<IServiceGateway> gateway() { return gatewayOver(std::make_shared<ServiceFinderByUrl>(url())); }
    std::shared_ptr<ServiceFinder> finder(std::string const& path, std::shared_ptr<IKeyValueStorage> storage)
    {
        // Finders share m_requests, m_logger and by default m_storage, so a second finder for a
        // path sees what the first one saved.
        return std::make_shared<ServiceFinder>(gateway(), m_requests, std::move(storage), m_logger, path);
    }
    std::shared_ptr<ServiceFinder> finder(std::string const& path) { return finder(path, m_storage); }
    // The peer's request lines for this path.
    std::vector<std::string> requestsFor(std::string const& target)
    {
        std::vector<std::string> found;
        // The whole log is reread on each call, so counts cover every request since start; the
        // closing quote in the target pattern keeps "/name/aa" from matching "/name/aab".
        for (std::string const& line : zvtest::readLines(m_dir.file("peer.log")))
            if (line.find(R"("event": "request")") != line.npos &&
                line.find(R"("target": ")" + target + "\"") != line.npos)
                found.push_back(line);
        return found;
    }
    FoundServicesDto stored(std::string const& path)
    {
        FoundServicesDto record;
        // Parses whatever the finder cache holds for the path; meant for use after a Find that
        // should have saved.
        VNT::ObjectMapping::DeserializeFromJSON(record, m_storage->read(path));
        return record;
    }

    // Declared first: built before m_storage, which takes its path, and destroyed after m_peer, so
    // the directory outlives the process writing peer.log.
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
    std::shared_ptr<IServiceRequestFactory> m_requests =
        ServiceRequestFactory::CreateInstance("client-1", "print client", "dc-1");
    // Inside the per-test directory, so every test starts with an empty finder cache.
    std::shared_ptr<DirectoryKeyValueStorage> m_storage =
        std::make_shared<DirectoryKeyValueStorage>(m_dir.path() + "/finder_cache");
    std::shared_ptr<WaitableLogger> m_logger = std::make_shared<WaitableLogger>();
};

// Two separate finders over the same storage: the first fetches and saves, the second must be
// answered from storage without a request.
TEST_F(DiscoveryPeerTest, AFreshCachedAnswerSendsNothing)
{
    start("[]");
    std::string const path = kNonSecure + "aa";
    auto const first = finder(path)->Find(Token::none());
    auto const second = finder(path)->Find(Token::none());

    EXPECT_EQ(requestsFor(path).size(), 1u);
    ASSERT_EQ(second->getAllServices().size(), 1u);
    EXPECT_EQ(second->getAllServices().front()->getName(), "aa");
    EXPECT_EQ(second->getAllServices().front()->getEndpointUri(), first->getAllServices().front()->getEndpointUri());
    // A 0ms wait: the line must already be logged by the time Find has returned.
    EXPECT_FALSE(m_logger->waitFor("Returning cached result for " + path, 0ms).empty());
}

TEST_F(DiscoveryPeerTest, AStaleCachedAnswerStandsInAfterOneSixSecondAttempt)
{
    start(R"([{"path": "/services/services/nonsecure/name/aa", "delay": 30}])");
    std::string const path = kNonSecure + "aa";
    // Expired 10 seconds ago but inside its 3600-second stale period, so the entry may answer when
    // the delayed peer does not reply in time.
    m_storage->save(path, foundServicesJson({"https://cached.example/"}, nowSeconds() - 10, 3600));

    auto const begin = std::chrono::steady_clock::now();
    auto const found = finder(path)->Find(Token::none());
    auto const took = std::chrono::steady_clock::now() - begin;

    ASSERT_EQ(found->getAllServices().size(), 1u);
    EXPECT_EQ(found->getAllServices().front()->getEndpointUri(), "https://cached.example/");
    // The 5.5 s to 12 s bounds fit one attempt of about six seconds and rule out the finder
    // waiting out the peer's delay.
    EXPECT_GE(took, 5500ms);
    EXPECT_LE(took, 12s);
    EXPECT_EQ(requestsFor(path).size(), 1u) << "one attempt, no retry";
}

TEST_F(DiscoveryPeerTest, AnAnswerPastItsStalePeriodIsRemovedAndNeverReturned)
{
    start(R"([{"path": "/services/services/nonsecure/name/aa", "status": 503, "body": "busy"}])");
    std::string const path = kNonSecure + "aa";
    // Expired 100 seconds ago with a 10-second stale period, so it went stale-expired 90 seconds
    // ago; with the peer answering 503 nothing can serve, Find throws and the entry is deleted.
    m_storage->save(path, foundServicesJson({"https://cached.example/"}, nowSeconds() - 100, 10));

    EXPECT_THROW(finder(path)->Find(Token::none()), std::runtime_error);
    EXPECT_TRUE(m_storage->read(path).empty());
    EXPECT_FALSE(m_logger->waitFor("Removing cached result older than maximum age.", 0ms).empty());
}

// One Cache-Control value and the expiry offset and maxStaleTime expected in the stored record.
struct CacheControlCase
{
    char const* field;      // "" for none
    long long expiryOffset; // from the time of the call; the peer's body says 120
    long long maxStale;     // the peer's body says 900
};

TEST_F(DiscoveryPeerTest, TheCacheControlFieldSetsTheStoredLifetimeOnlyWithBothDirectives)
{
    // Whole seconds of system_clock's largest time point, the value an overflowing max-age is
    // expected to leave in expiryTime.
    long long const saturated = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::time_point::max().time_since_epoch())
                                    .count();
    // From the expectations: both directives, in either order and with spaces, set expiry to now
    // plus max-age and maxStaleTime to the stale-while-revalidate value; max-age alone, "no-cache"
    // or an empty value fall back to the body's 120 and 900; "soon" gives an offset of 0 yet keeps
    // 60; LLONG_MIN marks a saturated expiry check.
    CacheControlCase const cases[] = {
        {"max-age=600, stale-while-revalidate=60", 600, 60},
        {" max-age = 600 , stale-while-revalidate = 60 ", 600, 60},
        {"stale-while-revalidate=5,max-age=7", 7, 5},
        {"max-age=600", 120, 900},
        {"no-cache", 120, 900},
        {"max-age=, stale-while-revalidate=60", 120, 900},
        {"max-age=soon, stale-while-revalidate=60", 0, 60},
        {"max-age=99999999999999999999999, stale-while-revalidate=99999999999999999999999", LLONG_MIN, LLONG_MAX},
    };
    std::string rules = "[";
    for (std::size_t index = 0; index < std::size(cases); ++index)
        rules += std::string(index ? "," : "") + R"({"path": ")" + kNonSecure + "case" + std::to_string(index) +
                 R"(", "headers": [["Cache-Control", ")" + cases[index].field + "\"]]}";
    // "" makes the peer send no Cache-Control of its own, so only the scripted fields are seen.
    start(rules + "]", "");

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        auto const& c = cases[index];
        SCOPED_TRACE(c.field);
        std::string const path = kNonSecure + "case" + std::to_string(index);
        // before and after bracket the call, so expiry is accepted anywhere from before + offset
        // to after + offset even if a second boundary passes.
        long long const before = nowSeconds();
        finder(path)->Find(Token::none());
        long long const after = nowSeconds();

        FoundServicesDto const record = stored(path);
        // LLONG_MIN is a marker, not an offset.
        if (c.expiryOffset == LLONG_MIN) {
            EXPECT_EQ(record.expiryTime, saturated);
        } else {
            EXPECT_GE(record.expiryTime, before + c.expiryOffset);
            EXPECT_LE(record.expiryTime, after + c.expiryOffset);
        }
        EXPECT_EQ(record.maxStaleTime, c.maxStale);
    }
}

TEST_F(DiscoveryPeerTest, A204IsAnUnreadableAnswerThatOnlyAStaleEntryCanStandInFor)
{
    // A prefix rule makes every name under the nonsecure path answer 204.
    start(R"([{"path": "/services/services/nonsecure/name/", "prefix": true, "status": 204}])");
    EXPECT_THROW(finder(kNonSecure + "aa")->Find(Token::none()), std::runtime_error);
    // With no cached entry the 204 leaves nothing saved.
    EXPECT_TRUE(m_storage->read(kNonSecure + "aa").empty());

    // A stale but still usable entry, expired 10 s ago with 3600 s of stale period, is returned in
    // place of the 204.
    m_storage->save(kNonSecure + "ssds", foundServicesJson({"https://cached.example/"}, nowSeconds() - 10, 3600));
    auto const found = finder(kNonSecure + "ssds")->Find(Token::none());
    ASSERT_EQ(found->getAllServices().size(), 1u);
    EXPECT_EQ(found->getAllServices().front()->getEndpointUri(), "https://cached.example/");
}

TEST_F(DiscoveryPeerTest, ACorruptEntryIsReplacedByTheDirectorysAnswer)
{
    start("[]");
    std::string const path = kNonSecure + "aa";
    // Truncated JSON with a string expiryTime; the finder treats it as no entry, asks the peer and
    // overwrites it.
    m_storage->save(path, "{\"expiryTime\": \"when\"");

    auto const found = finder(path)->Find(Token::none());

    ASSERT_EQ(found->getAllServices().size(), 1u);
    EXPECT_EQ(requestsFor(path).size(), 1u);
    ASSERT_EQ(stored(path).local.size(), 1u);
    EXPECT_EQ(stored(path).local.front().serviceName, "aa");
}

TEST_F(DiscoveryPeerTest, ANameWithSlashAndQuestionMarkReachesThePeerEncodedAndWhole)
{
    std::string const encoded = "/services/services/secure/name/a%2Fb%3Fc";
    // An answer that stays fresh for 60 seconds.
    std::string const answer = foundServicesJson({"https://abc.example/"}, nowSeconds() + 60, 60);
    start(R"([{"path": ")" + encoded + R"(", "status": 200, "json": )" + answer + "}]");
    ServiceFinderFactory factory(gateway(), m_requests, m_storage, m_logger);

    // By-name lookup goes to the secure path; "/" and "?" arrive percent-encoded, so the peer sees
    // one path segment and no query string.
    auto const found = factory.MakeServiceFinderByName("a/b?c")->Find(Token::none());

    ASSERT_EQ(found->getAllServices().size(), 1u);
    EXPECT_EQ(found->getAllServices().front()->getEndpointUri(), "https://abc.example/");
    EXPECT_EQ(requestsFor(encoded).size(), 1u);
    // The stored key is the encoded path, not the raw name.
    EXPECT_FALSE(m_storage->read(encoded).empty());
}

// The library's directory wiring: the maintainer's finder (no storage)
// reaches the directory through a gateway whose endpoints are the cache's.
class DirectoryCachePeerTest : public DiscoveryPeerTest
{
protected:
    std::string file() const { return m_dir.path() + "/v1-service.cache"; }
    // Seeds the cache with one local "ssds" service whose endpoint is the peer, so the
    // maintainer's requests go to that peer.
    std::shared_ptr<SSDFoundServicesCache> openCache(std::string const& certificate)
    {
        ServiceDto record;
        record.serviceName = "ssds";
        record.endpointUrl = url();
        record.endpointCert = certificate;
        auto const seed = FoundServices::Create();
        seed->AddLocalService(Service::Create(record));
        return std::make_shared<SSDFoundServicesCache>(seed, std::make_shared<SafeFileStorage>(file(), false),
                                                       m_logger);
    }
    std::unique_ptr<SSDCacheMaintainer> maintainerOf(std::shared_ptr<SSDFoundServicesCache> cache)
    {
        // The maintainer's finder has no storage, leaving the cache file as the only saved copy;
        // its gateway takes endpoints from the cache through CachedSSDServiceFinder.
        return std::make_unique<SSDCacheMaintainer>(
            std::make_shared<ServiceFinder>(gatewayOver(std::make_shared<CachedSSDServiceFinder>(cache)), m_requests,
                                            nullptr, m_logger, kNonSecure + "ssds"),
            cache, m_logger);
    }
    FoundServicesDto cacheFile() const
    {
        FoundServicesDto record;
        // Reads the file directly through a separate SafeFileStorage rather than through the cache
        // object.
        VNT::ObjectMapping::DeserializeFromJSON(record, SafeFileStorage(file(), true).Load());
        return record;
    }
};

TEST_F(DirectoryCachePeerTest, AFirstStartSeedsAndTheMaintainerRefreshesFromTheDirectory)
{
    // times 1: only the first request to the ssds path gets the 500; later ones get the peer's
    // default answer.
    start(R"([{"path": "/services/services/nonsecure/name/ssds", "times": 1, "status": 500, "body": "starting"}])");
    auto const cache = openCache("");
    // A freshly seeded file has expiryTime 0.
    EXPECT_EQ(cacheFile().expiryTime, 0);

    auto maintainer = maintainerOf(cache);
    maintainer->Start();
    ASSERT_FALSE(m_logger->waitFor("Next attempt time: ").empty()) << "the first refresh meets the 500";
    EXPECT_EQ(cacheFile().expiryTime, 0) << "a failed refresh leaves the file";
    // Destroys the first maintainer before a second one is built over a cache reopened from the
    // same file.
    maintainer.reset();

    auto const restarted = maintainerOf(openCache(""));
    restarted->Start();
    ASSERT_FALSE(m_logger->waitFor("Next refresh time: ").empty());
    restarted->Stop();
    // Two requests: the failed first refresh and the successful one after restart.
    EXPECT_EQ(requestsFor(kNonSecure + "ssds").size(), 2u);
    FoundServicesDto const record = cacheFile();
    // Expiry is expected 18 to 24 hours ahead; the 5-second slack covers time passing between the
    // refresh and this check.
    EXPECT_GE(record.expiryTime, nowSeconds() + 1080 * 60 - 5);
    EXPECT_LE(record.expiryTime, nowSeconds() + 1440 * 60);
    ASSERT_EQ(record.local.size(), 1u);
    EXPECT_EQ(record.local.front().serviceName, "ssds");
}

TEST_F(DirectoryCachePeerTest, AnEmptyDirectoryAnswerIsRefusedAndTheListStays)
{
    // A 200 whose record lists no local and no remote services.
    start(R"([{"path": "/services/services/nonsecure/name/ssds", "status": 200,
               "json": {"expiryTime": 0, "maxStaleTime": 0, "local": [], "remote": []}}])");
    auto const cache = openCache("");
    auto const maintainer = maintainerOf(cache);
    maintainer->Start();

    // If no such line is logged, waitFor returns "" and find gives npos, so the check also fails.
    EXPECT_NE(m_logger->waitFor("Failed to get fresh SSDS list due to exception: ").find("listed none"),
              std::string::npos);
    maintainer->Stop();
    ASSERT_EQ(cacheFile().local.size(), 1u);
    // Both the file and the loaded cache keep the single seeded service.
    EXPECT_EQ(cache->Load()->getAllServices().size(), 1u);
}

} // namespace
