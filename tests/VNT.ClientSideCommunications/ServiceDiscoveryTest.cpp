// The directory finder over a scripted gateway and a manual clock: when a
// cached answer is used, when the directory is asked and how, what stands
// in when it fails; the paths the factories make.
#include "CachedSSDServiceFinder.h"
#include "DirectoryKeyValueStorage.h"
#include "DiscoveryTestSupport.h"
#include "FailoverTestSupport.h"
#include "FoundServicesCache.h"
#include "FoundServicesDto.h"
#include "LocalServiceFinderFactory.h"
#include "ServiceFinder.h"
#include "ServiceFinderFactory.h"
#include "ServiceRequestFactory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace VNT::ClientCommunications;
using namespace discoverytest;
using namespace std::chrono_literals;
using VNT::Cancellation::Token;

// This path doubles as the storage key the finder caches under, as the factory test confirms for
// every path.
std::string const kPath = "/services/services/secure/name/v1-print";

// URIs come back in getAllServices order. Each answer here holds at most one service, so the
// comparisons do not depend on that order.
std::vector<std::string> urlsOf(IFoundServices& found)
{
    std::vector<std::string> urls;
    for (auto const& service : found.getAllServices())
        urls.push_back(service->getEndpointUri());
    return urls;
}

// Each test gets its own temporary directory, so the finder_cache storage starts empty. Loops
// replace m_gateway to reset its record of sent requests.
class ServiceDiscoveryTest : public testing::Test
{
protected:
    // Each call builds a new finder from the current gateway, storage, logger and manual clock, so
    // the only state carried between finders is what storage holds.
    std::shared_ptr<ServiceFinder> finder(std::string const& path = kPath)
    {
        return std::make_shared<ServiceFinder>(m_gateway, m_requests, m_storage, m_logger, path, m_clock.clock());
    }
    long long now() const { return secondsOf(m_clock.now()); }
    void directoryAnswers(std::string const& url)
    {
        // The expiry is read from the manual clock when the request is answered: 300 s ahead, with
        // 600 s of stale time.
        m_gateway->answer = [this, url](IServiceRequest&) {
            return Answer{200, foundServicesJson({url}, now() + 300, 600), {}};
        };
    }
    void directoryFails()
    {
        // Every request gets status 500 with body "down", which the finder surfaces as "HTTP error
        // 500: down".
        m_gateway->answer = [](IServiceRequest&) { return Answer{500, "down", {}}; };
    }

    zvtest::TempDir m_dir;
    zvtest::ManualClock m_clock;
    std::shared_ptr<ScriptedGateway> m_gateway = std::make_shared<ScriptedGateway>();
    std::shared_ptr<IServiceRequestFactory> m_requests =
        ServiceRequestFactory::CreateInstance("client-1", "print client", "dc-1");
    std::shared_ptr<DirectoryKeyValueStorage> m_storage =
        std::make_shared<DirectoryKeyValueStorage>(m_dir.path() + "/finder_cache");
    std::shared_ptr<WaitableLogger> m_logger = std::make_shared<WaitableLogger>();
};

// limitedToOneShortAttempt means the request went out with zero retries and a 6 s communications
// timeout.
struct CachedAgeCase
{
    char const* name;
    long long expiryOffset; // from now, seconds
    long long maxStale;
    bool directoryUp;
    bool sent;
    bool limitedToOneShortAttempt;
    char const* answeredFrom; // "cache", "directory" or "" for the HTTP error
    char const* entryAfter;   // the URL the entry lists afterwards, "" when removed
};

// The boundaries, traced with maxStale 60: an offset of +1 answers from cache without a request,
// while an offset of 0 already sends one. From 0 down to -60 a failed request falls back to the
// cached answer. At -61 the entry is one second past its stale limit, so the error surfaces and
// the entry is removed. A stale entry with the directory up is replaced by the fresh answer.
TEST_F(ServiceDiscoveryTest, TheCachedAnswersAgeDecidesWhetherItAnswersStandsInOrIsRemoved)
{
    CachedAgeCase const cases[] = {
        {.name = "fresh",
         .expiryOffset = 1,
         .maxStale = 60,
         .directoryUp = true,
         .sent = false,
         .limitedToOneShortAttempt = false,
         .answeredFrom = "cache",
         .entryAfter = "http://cached/"},
        {.name = "expiring now, directory down",
         .expiryOffset = 0,
         .maxStale = 60,
         .directoryUp = false,
         .sent = true,
         .limitedToOneShortAttempt = true,
         .answeredFrom = "cache",
         .entryAfter = "http://cached/"},
        {.name = "at the end of its stale time, directory down",
         .expiryOffset = -60,
         .maxStale = 60,
         .directoryUp = false,
         .sent = true,
         .limitedToOneShortAttempt = true,
         .answeredFrom = "cache",
         .entryAfter = "http://cached/"},
        {.name = "stale, directory up",
         .expiryOffset = -10,
         .maxStale = 60,
         .directoryUp = true,
         .sent = true,
         .limitedToOneShortAttempt = true,
         .answeredFrom = "directory",
         .entryAfter = "http://fresh/"},
        {.name = "past its stale time, directory down",
         .expiryOffset = -61,
         .maxStale = 60,
         .directoryUp = false,
         .sent = true,
         .limitedToOneShortAttempt = false,
         .answeredFrom = "",
         .entryAfter = ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gateway per case means sent() holds only this case's requests.
        m_gateway = std::make_shared<ScriptedGateway>();
        // The same key is overwritten each case, so no entry from the previous case remains.
        m_storage->save(kPath, foundServicesJson({"http://cached/"}, now() + c.expiryOffset, c.maxStale));
        if (c.directoryUp)
            directoryAnswers("http://fresh/");
        else
            directoryFails();

        std::vector<std::string> answer;
        try {
            // Only the past-stale case throws; answer then stays empty, which matches an
            // answeredFrom of "".
            answer = urlsOf(*finder()->Find(Token::none()));
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), "HTTP error 500: down");
        }

        std::string const expected = std::string(c.answeredFrom) == "cache"       ? "http://cached/"
                                     : std::string(c.answeredFrom) == "directory" ? "http://fresh/"
                                                                                  : "";
        EXPECT_EQ(answer, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
        auto const sent = m_gateway->sent();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(sent[0].path, kPath);
            // The request is limited to one short attempt only while a cached answer can still
            // stand in. With no fallback left (the -61 case), the request keeps its normal
            // settings.
            EXPECT_EQ(sent[0].maxRetries == 0 && sent[0].communicationsTimeout == 6s, c.limitedToOneShortAttempt);
        }
        std::string const entry = m_storage->read(kPath);
        // Presence is compared first, so an empty entryAfter demands the entry be gone, not merely
        // lack a URL.
        EXPECT_EQ(entry.empty(), std::string(c.entryAfter).empty());
        if (!entry.empty()) {
            EXPECT_NE(entry.find(c.entryAfter), std::string::npos);
        }
    }
}

// A truncated cache entry is not fatal: the finder asks the directory and stores a parsable answer
// in its place.
TEST_F(ServiceDiscoveryTest, AnUnreadableCacheEntryIsRemovedAndAskedForAgain)
{
    m_storage->save(kPath, "{\"expiryTime\": ");
    directoryAnswers("http://fresh/");

    EXPECT_EQ(urlsOf(*finder()->Find(Token::none())), std::vector<std::string>{"http://fresh/"});
    EXPECT_EQ(m_gateway->sent().size(), 1u);
    FoundServicesDto stored;
    // Parsing the stored text shows the entry was replaced whole, not appended to.
    VNT::ObjectMapping::DeserializeFromJSON(stored, m_storage->read(kPath));
    ASSERT_EQ(stored.local.size(), 1u);
    EXPECT_EQ(stored.local.front().endpointUrl, "http://fresh/");
}

// With nullptr storage, every Find goes to the directory and a failure throws with nothing to
// stand in. The fixture's storage is never written.
TEST_F(ServiceDiscoveryTest, AFinderWithoutStorageNeverCachesNorFallsBack)
{
    auto const uncached =
        std::make_shared<ServiceFinder>(m_gateway, m_requests, nullptr, m_logger, kPath, m_clock.clock());
    directoryAnswers("http://fresh/");
    uncached->Find(Token::none());
    directoryFails();
    EXPECT_THROW(uncached->Find(Token::none()), std::runtime_error);
    EXPECT_EQ(m_gateway->sent().size(), 2u);
    EXPECT_TRUE(m_storage->read(kPath).empty());
}

TEST_F(ServiceDiscoveryTest, AnEmptyAnswerIsLoggedAsAWarning)
{
    // An answer with zero services is a success, not an error. The 0ms wait means the warning must
    // already be logged when Find returns.
    m_gateway->answer = [this](IServiceRequest&) { return Answer{200, foundServicesJson({}, now() + 300, 60), {}}; };
    EXPECT_TRUE(finder()->Find(Token::none())->getAllServices().empty());
    EXPECT_EQ(m_logger->waitFor("Loaded zero services from SSDS for " + kPath, 0ms),
              "Loaded zero services from SSDS for " + kPath);
}

struct PathCase
{
    char const* name;
    std::function<std::shared_ptr<IServiceFinder>(IServiceFinderFactory&)> make;
    std::string path;
};

// Each caller-supplied name is percent-encoded inside its own segment: "/" becomes %2F, "?" %3F,
// "#" %23, CR LF %0D%0A, space %20 and "%" itself %25. A name therefore cannot add path segments,
// a query or a fragment, or break a line.
TEST_F(ServiceDiscoveryTest, FactoriesPutEveryNameIntoItsPathSegmentEncoded)
{
    std::string const nasty = "a/b?c#d&e=f\r\nX: y%";
    std::string const encoded = "a%2Fb%3Fc%23d%26e%3Df%0D%0AX%3A%20y%25";
    PathCase const cases[] = {
        {"by id", [&](auto& f) { return f.MakeServiceFinderById(nasty); }, "/services/service/secure/id/" + encoded},
        {"by name", [&](auto& f) { return f.MakeServiceFinderByName(nasty); },
         "/services/services/secure/name/" + encoded},
        {"by name and parent", [&](auto& f) { return f.MakeServiceFinderByNameAndParentId("v1-print", nasty); },
         "/services/services/secure/name/v1-print/parent-id/" + encoded},
        {"by name and role", [&](auto& f) { return f.MakeServiceFinderByNameAndRole(nasty, "primary"); },
         "/services/services/secure/name/" + encoded + "/role/primary"},
        {"by name, host and namespace",
         [&](auto& f) { return f.MakeServiceFinderByNameHostnameAndNamespace("n", "h.example", nasty); },
         "/services/services/secure/name/n/host/h.example/namespace/" + encoded},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_gateway = std::make_shared<ScriptedGateway>();
        directoryAnswers("http://fresh/");
        ServiceFinderFactory factory(m_gateway, m_requests, m_storage, m_logger);
        c.make(factory)->Find(Token::none());
        ASSERT_EQ(m_gateway->sent().size(), 1u);
        EXPECT_EQ(m_gateway->sent()[0].path, c.path);
        EXPECT_FALSE(m_storage->read(c.path).empty()) << "the cache key is the encoded path";
    }
}

// A URL finder wraps its URL, even an empty one, as its single local service and sends no request.
// Both Find overloads return the same pointer.
TEST_F(ServiceDiscoveryTest, AFinderByUrlReturnsItsOneLocalServiceAndSendsNothing)
{
    ServiceFinderFactory factory(m_gateway, m_requests, m_storage, m_logger);
    for (std::string const url : {"https://print.example:8443/base", ""}) {
        auto const finder = factory.MakeServiceFinderByUrl(url);
        auto const found = finder->Find(Token::none());
        EXPECT_EQ(found, finder->Find(nullptr, Token::none()));
        ASSERT_EQ(found->getLocalServices().size(), 1u);
        EXPECT_TRUE(found->getRemoteServices().empty());
        EXPECT_EQ(found->getLocalServices().front()->getEndpointUri(), url);
    }
    EXPECT_TRUE(m_gateway->sent().empty());
}

// Knows only v1-parent, and its id contains a slash, so the test can see the id encoded in the
// parent-id segment.
class FixedLookup : public ILocalServiceLookup
{
public:
    std::string GetServiceId(std::string const& serviceName) override
    {
        if (serviceName != "v1-parent")
            throw std::runtime_error("no local record of " + serviceName);
        return "parent/7";
    }
};

TEST_F(ServiceDiscoveryTest, ALocalParentsIdNamesTheLinkedService)
{
    directoryAnswers("http://fresh/");
    LocalServiceFinderFactory local(std::make_shared<FixedLookup>(),
                                    std::make_shared<ServiceFinderFactory>(m_gateway, m_requests, nullptr, m_logger));
    // The parent id parent/7 appears as parent%2F7 in the path of the linked-service lookup.
    local.MakeServiceFinderByLocalParentServiceNameAndLinkedServiceName("v1-parent", "v1-child")->Find(Token::none());
    ASSERT_EQ(m_gateway->sent().size(), 1u);
    EXPECT_EQ(m_gateway->sent()[0].path, "/services/services/secure/name/v1-child/parent-id/parent%2F7");

    // An unknown parent throws while the finder is being made, so no further request is sent and
    // the count stays at one.
    EXPECT_THROW(local.MakeServiceFinderByLocalParentServiceNameAndLinkedServiceName("v1-other", "v1-child"),
                 std::runtime_error);
    EXPECT_EQ(m_gateway->sent().size(), 1u);
}

} // namespace
