// The directory cache's maintainer thread over a scripted finder and a
// manual clock: when it refreshes, what it writes, when it tries again
// after a failure, and that stopping never waits.
#include "SSDCacheMaintainer.h"
#include "DiscoveryTestSupport.h"
#include "FailoverTestSupport.h"
#include "FoundServices.h"
#include "Service.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace VNT::ClientCommunications;
using namespace discoverytest;
using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

// Keeps what was saved; never touches a file.
class MemoryCache : public IFoundServicesCache
{
public:
    // Starts with the given expiry and stores a new one on each Save. The mutex is there because
    // the maintainer thread saves while the test thread reads.
    explicit MemoryCache(Time expiry) : m_expiry(expiry) {}
    Time ExpiryTime() override
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        return m_expiry;
    }
    // Load never provides anything, so the maintainer always works from the expiry alone.
    std::shared_ptr<IFoundServices> Load() override { return nullptr; }
    void Save(std::shared_ptr<IFoundServices> found, Time expiry) override
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        m_expiry = expiry;
        saved.push_back(found);
    }
    std::vector<std::shared_ptr<IFoundServices>> savedSets()
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        return saved;
    }

private:
    std::mutex m_mutex;
    Time m_expiry;
    std::vector<std::shared_ptr<IFoundServices>> saved;
};

// Answers with the set, throws, or hangs until the request is cancelled.
class ScriptedFinder : public IServiceFinder
{
public:
    enum class Mode
    {
        answer,
        fail,
        empty,
        hang
    };
    explicit ScriptedFinder(Mode mode) : m_mode(mode) {}
    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) override { return Find(nullptr, token); }
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData>, VNT::Cancellation::Token token) override
    {
        // Counted before the mode is applied, so failing and hanging finds are counted too. The
        // counter is atomic because the test thread reads it.
        ++calls;
        auto found = FoundServices::Create();
        switch (m_mode) {
        case Mode::fail:
            throw std::runtime_error("HTTP error 503: busy");
        case Mode::hang:
            // Polls the token every millisecond and throws once it is cancelled, so the stop test
            // can show that stopping cancels a find in progress.
            while (!token.isCancelled())
                std::this_thread::sleep_for(1ms);
            throw std::runtime_error("cancelled");
        case Mode::answer: {
            ServiceDto record;
            record.endpointUrl = "https://sf.example/";
            // A single local service with a known endpoint, checked in the saved set.
            found->AddLocalService(Service::Create(record));
            break;
        }
        case Mode::empty:
            // An empty set is returned, not an error; the tests expect it to be treated like a
            // failure.
            break;
        }
        return found;
    }
    std::atomic<int> calls{0};

private:
    Mode m_mode;
};

Time parseLoggedTime(std::string const& line, std::string const& prefix)
{
    // Drops the log prefix and parses the rest as a JSON time point, so logged times can be
    // compared with the clock.
    VNT::ObjectMapping::TimePoint point;
    VNT::ObjectMapping::DeserializeFromJSON(point, line.substr(prefix.size()));
    return point;
}

class SSDCacheMaintainerTest : public testing::Test
{
protected:
    std::unique_ptr<SSDCacheMaintainer> maintainer(ScriptedFinder::Mode mode, Time due, std::uint32_t draw = 12345)
    {
        // The finder and cache are made anew on each call. The logger is read at call time, so a
        // test that replaces m_logger first gets a clean log.
        m_finder = std::make_shared<ScriptedFinder>(mode);
        m_cache = std::make_shared<MemoryCache>(due);
        return std::make_unique<SSDCacheMaintainer>(
            m_finder, m_cache, m_logger,
            CacheMaintainerTiming{.clock = m_clock.clock(), .random = [draw] { return draw; }, .recheck = 2ms});
    }

    zvtest::ManualClock m_clock;
    std::shared_ptr<WaitableLogger> m_logger = std::make_shared<WaitableLogger>();
    std::shared_ptr<ScriptedFinder> m_finder;
    std::shared_ptr<MemoryCache> m_cache;
};

// The draws run from 0 up to the largest uint32 value, so the bounds are checked at both extremes
// of the random source.
std::uint32_t const kDraws[] = {0u, 1u, 48271u, 2147483646u, 2147483647u, 4294967295u};

TEST_F(SSDCacheMaintainerTest, ASeededCacheIsRefreshedAtOnceAndThenDue18To24HoursLater)
{
    for (std::uint32_t const draw : kDraws) {
        SCOPED_TRACE(draw);
        m_logger = std::make_shared<WaitableLogger>();
        // A due time of Time{} is long past, so the first refresh happens at once.
        auto const thread = maintainer(ScriptedFinder::Mode::answer, Time{}, draw);
        thread->Start();
        std::string const line = m_logger->waitFor("Next refresh time: ");
        ASSERT_FALSE(line.empty());
        thread->Stop();

        auto const saved = m_cache->savedSets();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0]->getAllServices().front()->getEndpointUri(), "https://sf.example/");
        Time const next = m_cache->ExpiryTime();
        // The next refresh is due 18 to 24 hours (1080–1440 minutes) ahead, at a whole number of
        // minutes from now.
        EXPECT_GE(next, m_clock.now() + 1080min);
        EXPECT_LE(next, m_clock.now() + 1440min);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(next - m_clock.now()).count() % 60, 0);
        EXPECT_EQ(parseLoggedTime(line, "Next refresh time: "), next);
    }
}

TEST_F(SSDCacheMaintainerTest, AFailedOrEmptyRefreshKeepsTheCacheAndTriesAgain5MinutesTo4HoursLater)
{
    for (auto const mode : {ScriptedFinder::Mode::fail, ScriptedFinder::Mode::empty}) {
        for (std::uint32_t const draw : kDraws) {
            SCOPED_TRACE(draw);
            m_logger = std::make_shared<WaitableLogger>();
            auto const thread = maintainer(mode, Time{}, draw);
            thread->Start();
            std::string const line = m_logger->waitFor("Next attempt time: ");
            ASSERT_FALSE(line.empty());
            // A timeout of 0 ms only looks at lines already logged.
            EXPECT_FALSE(m_logger->waitFor("Failed to get fresh SSDS list due to exception: ", 0ms).empty());

            Time const next = parseLoggedTime(line, "Next attempt time: ");
            EXPECT_GE(next, m_clock.now() + 300s);
            EXPECT_LE(next, m_clock.now() + 14400s);
            EXPECT_TRUE(m_cache->savedSets().empty());
            // A failed or empty refresh saves nothing and leaves the cache's due time unchanged.
            EXPECT_EQ(m_cache->ExpiryTime(), Time{});

            // Not before the time logged, and then at once.
            m_clock.set(next - 1s);
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(m_finder->calls, 1);
            m_clock.set(next);
            // Polls for up to about a second until the second find is seen.
            for (int wait = 0; wait < 500 && m_finder->calls < 2; ++wait)
                std::this_thread::sleep_for(2ms);
            EXPECT_EQ(m_finder->calls, 2);
            thread->Stop();
        }
    }
}

TEST_F(SSDCacheMaintainerTest, ACacheDueFarAheadIsRefreshedWithinADay)
{
    auto const thread = maintainer(ScriptedFinder::Mode::answer, Time::max());
    thread->Start();
    std::string const line = m_logger->waitFor("Thread started, next refresh time: ");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(parseLoggedTime(line, "Thread started, next refresh time: "),
              std::chrono::time_point_cast<std::chrono::microseconds>(m_clock.now() + 1440min));
    EXPECT_EQ(m_finder->calls, 0);

    // Advancing by exactly the day makes the refresh due, and it happens at once.
    m_clock.advance(1440min);
    EXPECT_FALSE(m_logger->waitFor("Next refresh time: ").empty());
    EXPECT_EQ(m_finder->calls, 1);
}

TEST_F(SSDCacheMaintainerTest, StopEndsTheThreadAtOnceWhetherWaitingOrRefreshing)
{
    struct Case
    {
        char const* name;
        ScriptedFinder::Mode mode;
        Time due;
        char const* reached;
    } const cases[] = {
        {"waiting for a refresh a day ahead", ScriptedFinder::Mode::answer, Time::max(), "Thread started"},
        {"refreshing from a directory that never answers", ScriptedFinder::Mode::hang, Time{}, "Refreshing SSDS cache"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_logger = std::make_shared<WaitableLogger>();
        auto thread = maintainer(c.mode, c.due);
        thread->Start();
        ASSERT_FALSE(m_logger->waitFor(c.reached).empty());

        auto const start = std::chrono::steady_clock::now();
        // Destroying the maintainer must stop it within 500 ms, both while it waits and while it
        // is stuck in a find.
        thread.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
        EXPECT_FALSE(m_logger->waitFor("Thread exiting.", 0ms).empty());
    }
}

TEST_F(SSDCacheMaintainerTest, StopBeforeStartDoesNothingAndASecondStartIsRefused)
{
    auto const thread = maintainer(ScriptedFinder::Mode::answer, Time::max());
    // Stop before Start logs nothing. A second Start throws logic_error.
    thread->Stop();
    EXPECT_TRUE(m_logger->lines().empty());
    thread->Start();
    EXPECT_THROW(thread->Start(), std::logic_error);
}

} // namespace
