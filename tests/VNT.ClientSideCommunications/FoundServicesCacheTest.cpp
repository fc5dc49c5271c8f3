// The directory cache on its file: loading, seeding from the bootstrap
// set, saving, and what a damaged file or a failed write does.
#include "CachedSSDServiceFinder.h"
#include "DiscoveryTestSupport.h"
#include "FailoverTestSupport.h"
#include "FoundServices.h"
#include "FoundServicesDto.h"
#include "SSDFoundServicesCache.h"
#include "SafeFileStorage.h"
#include "Service.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace VNT::ClientCommunications;
using namespace discoverytest;
using VNT::Cancellation::Token;

// Builds a set holding one local service named "ssds" with this URL and certificate. It serves
// both as the bootstrap seed and as a set to save.
std::shared_ptr<IFoundServices> seedSet(std::string const& url, std::string const& certificate)
{
    ServiceDto record;
    record.serviceName = "ssds";
    record.endpointUrl = url;
    record.endpointCert = certificate;
    auto found = FoundServices::Create();
    found->AddLocalService(Service::Create(record));
    return found;
}

// URLs are sorted, so the comparisons do not depend on the order in which the set returns its
// services.
std::vector<std::string> sortedUrlsOf(IFoundServices& found)
{
    std::vector<std::string> urls;
    for (auto const& service : found.getAllServices())
        urls.push_back(service->getEndpointUri());
    std::sort(urls.begin(), urls.end());
    return urls;
}

// Loads as empty and fails every Save with "disk full".
class FailingStorage : public IStorage
{
public:
    std::string Load() override { return ""; }
    void Save(std::string const&) override { throw std::runtime_error("disk full"); }
};

class FoundServicesCacheTest : public testing::Test
{
protected:
    std::string file() const { return m_dir.path() + "/v1-service.cache"; }
    // Each call builds a new cache over the same file, where a missing file is allowed, using the
    // shared logger and manual clock; the file is read again on each call.
    std::shared_ptr<SSDFoundServicesCache> open(std::shared_ptr<IFoundServices> seed)
    {
        return std::make_shared<SSDFoundServicesCache>(seed, std::make_shared<SafeFileStorage>(file(), false), m_logger,
                                                       m_clock.clock());
    }
    // Only the first line that contains "Seeding cache." decides the result: it counts only if
    // that line was logged at Info.
    bool seeded() const
    {
        for (auto const& line : m_logger->lines())
            if (line.second.find("Seeding cache.") != std::string::npos)
                return line.first == VNT::LibraryLogger::ILogger::Info;
        return false;
    }

    zvtest::TempDir m_dir;
    zvtest::ManualClock m_clock;
    std::shared_ptr<WaitableLogger> m_logger = std::make_shared<WaitableLogger>();
};

TEST_F(FoundServicesCacheTest, AFirstStartSeedsTheCacheDueAtOnce)
{
    auto const cache = open(seedSet("https://sf.example/", "CERT-A"));

    EXPECT_TRUE(seeded());
    // A seeded cache expires at the zero time point, so it is due for refresh at once, and it
    // stores expiryTime as 0.
    EXPECT_EQ(cache->ExpiryTime(), std::chrono::system_clock::time_point{});
    EXPECT_EQ(sortedUrlsOf(*CachedSSDServiceFinder(cache).Find(Token::none())),
              std::vector<std::string>{"https://sf.example/"});
    FoundServicesDto stored;
    VNT::ObjectMapping::DeserializeFromJSON(stored, SafeFileStorage(file(), true).Load());
    EXPECT_EQ(stored.expiryTime, 0);
    EXPECT_EQ(stored.maxStaleTime, FoundServicesDto::kMaxStaleSeconds);
    ASSERT_EQ(stored.local.size(), 1u);
    EXPECT_EQ(stored.local.front().endpointCert, "CERT-A");
}

struct SeedCase
{
    char const* name;
    std::string file; // the cache file found at start
    bool reseeded;
};

TEST_F(FoundServicesCacheTest, AFileWithoutTheSeedOrWithAnotherCertificateIsReseeded)
{
    // A due time one hour ahead, in seconds, which a kept file must still report.
    long long const due = secondsOf(m_clock.now()) + 3600;
    std::string const seedUrl = "https://sf.example/";
    SeedCase const cases[] = {
        {"the seed with its certificate and another node",
         foundServicesJson({seedUrl, "https://sf2.example/"}, due, 0, "CERT-A"), false},
        {"a new directory URL", foundServicesJson({"https://old.example/"}, due, 0, "CERT-A"), true},
        {"the seed URL with another certificate", foundServicesJson({seedUrl}, due, 0, "CERT-OLD"), true},
        {"an empty list", foundServicesJson({}, due, 0), true},
        {"a file that does not parse", "{\"local\": [", true},
        {"an empty file", "", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new logger, so seeded() sees only the lines from this open.
        m_logger = std::make_shared<WaitableLogger>();
        // The raw text is written as it stands, even when it is not valid JSON.
        SafeFileStorage(file(), false).Save(c.file);

        auto const cache = open(seedSet(seedUrl, "CERT-A"));

        EXPECT_EQ(seeded(), c.reseeded);
        EXPECT_EQ(secondsOf(cache->ExpiryTime()), c.reseeded ? 0 : due);
        auto const urls = sortedUrlsOf(*cache->Load());
        EXPECT_EQ(urls.size(), c.reseeded ? 1u : 2u);
        EXPECT_EQ(urls.front(), seedUrl);
    }
}

TEST_F(FoundServicesCacheTest, ASaveWritesTheFileAndThenServesTheNewSet)
{
    auto const cache = open(seedSet("https://sf.example/", "CERT-A"));
    auto const next = m_clock.now() + std::chrono::hours(20);

    cache->Save(seedSet("https://sf3.example/", "CERT-C"), next);

    EXPECT_EQ(cache->ExpiryTime(), next);
    EXPECT_EQ(sortedUrlsOf(*cache->Load()), std::vector<std::string>{"https://sf3.example/"});
    // The seed matches the saved set by URL and certificate, so the file is kept, and its expiry
    // reads back as next at seconds precision.
    auto const reopened = open(seedSet("https://sf3.example/", "CERT-C"));
    EXPECT_EQ(secondsOf(reopened->ExpiryTime()), secondsOf(next));
}

TEST_F(FoundServicesCacheTest, AFailedWriteLeavesTheCacheAsItWas)
{
    // Without a seed, empty storage yields an expiry kFreshSeconds after the current time, as the
    // check below asserts.
    FoundServicesCache cache(std::make_shared<FailingStorage>(), m_logger, m_clock.clock());
    auto const before = cache.Load();
    auto const expiry = cache.ExpiryTime();
    EXPECT_EQ(secondsOf(expiry), secondsOf(m_clock.now()) + FoundServicesDto::kFreshSeconds);

    EXPECT_THROW(cache.Save(seedSet("https://sf.example/", ""), m_clock.now()), std::runtime_error);

    // Load returns a pointer, so this equality means the very same set object is still served
    // after the failed write.
    EXPECT_EQ(cache.Load(), before);
    EXPECT_EQ(cache.ExpiryTime(), expiry);
}

} // namespace
