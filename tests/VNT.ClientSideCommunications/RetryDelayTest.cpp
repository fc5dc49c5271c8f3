// Retry delays and the failed-service registry: the delay sequence, what
// find reports around the retention period, the sweep and its thread.
#include "ExponentialDelayRetryIterator.h"
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FailoverTestSupport.h"
#include "SaturatingCounter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using std::chrono::microseconds;

// duration_cast truncates each delay to whole seconds, which is exact for the second-based cases
// here.
std::vector<long long> drawSeconds(IRetryDelayIterator& delays, int count)
{
    std::vector<long long> seconds;
    for (int i = 0; i < count; ++i)
        seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(delays.Next()).count());
    return seconds;
}

struct DelayCase
{
    char const* name;
    std::chrono::seconds initial;
    std::chrono::seconds maximum;
    std::vector<long long> expected;
};

TEST(RetryDelayTest, DelaysDoubleUpToTheMaximumAndStayThere)
{
    // Example "maximum not a doubling": 3 s, 6 s, then 12 s is capped to 10 s and stays there.
    DelayCase const cases[] = {
        {.name = "library values", .initial = 1s, .maximum = 30s, .expected = {1, 2, 4, 8, 16, 30, 30}},
        {.name = "maximum not a doubling", .initial = 3s, .maximum = 10s, .expected = {3, 6, 10, 10}},
        {.name = "initial at maximum", .initial = 5s, .maximum = 5s, .expected = {5, 5, 5}},
    };
    for (DelayCase const& c : cases) {
        ExponentialDelayRetryIterator delays(c.initial, c.maximum);
        EXPECT_EQ(drawSeconds(delays, static_cast<int>(c.expected.size())), c.expected) << c.name;
        // Reset must restart the sequence at the initial delay, whatever point it had reached.
        delays.Reset();
        EXPECT_EQ(drawSeconds(delays, 1), std::vector<long long>{c.initial.count()}) << c.name;
    }
}

TEST(RetryDelayTest, AHugeMaximumNeverWrapsTheDelay)
{
    // Doubling from 1 µs reaches the microsecond maximum in about 63 steps. The 80 draws check
    // that the delay never wraps or shrinks, and the final value shows it clamps exactly at max.
    ExponentialDelayRetryIterator delays(microseconds(1), microseconds::max());
    microseconds previous{0};
    for (int i = 0; i < 80; ++i) {
        microseconds const delay = delays.Next();
        ASSERT_GE(delay, previous) << "step " << i;
        previous = delay;
    }
    EXPECT_EQ(previous, microseconds::max());
}

TEST(RetryDelayTest, CountersStopAtTheirLargestValue)
{
    int const largest = std::numeric_limits<int>::max();
    EXPECT_EQ(saturatingIncrement(0), 1);
    EXPECT_EQ(saturatingIncrement(largest - 1), largest);
    EXPECT_EQ(saturatingIncrement(largest), largest);
}

class FailedServicesTest : public ::testing::Test
{
protected:
    zvtest::ManualClock clock;
    // A manual clock makes retry times exact, with delays from 1 s to 30 s and a retention of 30
    // minutes.
    FailedServices registry{std::make_shared<ExponentialDelayRetryIteratorFactory>(1s, 30s), 30min, clock.clock()};
};

TEST_F(FailedServicesTest, EachFailurePushesTheRetryOutByTheNextDelayAndSuccessRestartsThem)
{
    std::vector<long long> const expected = {1, 2, 4, 8, 16, 30, 30};
    for (size_t i = 0; i < expected.size(); ++i) {
        registry.failed("a", false);
        FailedServiceInfo const info = registry.find("a");
        ASSERT_TRUE(info.found);
        // Each failure sets the next retry to now plus the next delay in the 1, 2, 4… 30 sequence.
        EXPECT_EQ(info.nextRetryTime - clock.now(), std::chrono::seconds(expected[i])) << "failure " << i + 1;
        EXPECT_EQ(info.failureCount, static_cast<int>(i) + 1);
        EXPECT_FALSE(info.isLocalDc);
    }
    // Success drops the record entirely, so the next failure starts over at a count of 1 and a
    // delay of 1 s.
    registry.succeeded("a");
    EXPECT_FALSE(registry.find("a").found);
    registry.failed("a", true);
    EXPECT_EQ(registry.find("a").nextRetryTime - clock.now(), 1s);
    EXPECT_EQ(registry.find("a").failureCount, 1);
}

TEST_F(FailedServicesTest, TheFirstFailureDecidesWhetherTheRecordIsLocal)
{
    registry.failed("a", true);
    // The later false does not overwrite the local flag set by the first failure.
    registry.failed("a", false);
    EXPECT_TRUE(registry.find("a").isLocalDc);
}

TEST_F(FailedServicesTest, AnUnknownServiceGivesTheNotFoundValue)
{
    FailedServiceInfo const info = registry.find("nobody");
    EXPECT_FALSE(info.found);
    // The not-found value reports local, the epoch time and a count of zero.
    EXPECT_TRUE(info.isLocalDc);
    EXPECT_EQ(info.nextRetryTime, std::chrono::system_clock::time_point{});
    EXPECT_EQ(info.failureCount, 0);
}

TEST_F(FailedServicesTest, ARecordOlderThanTheRetentionIsHiddenButContinuesUntilSwept)
{
    registry.failed("a", true);
    // 1 s (the first delay) plus 30 minutes lands exactly on the boundary, which still counts as
    // live; one microsecond later the record is hidden.
    clock.advance(1s + 30min);
    EXPECT_TRUE(registry.find("a").found) << "retry time + retention equal to now is still live";
    clock.advance(1us);
    EXPECT_FALSE(registry.find("a").found);
    // The hidden record is still stored, so this failure continues it: count 2 and the second
    // delay of 2 s.
    registry.failed("a", true);
    FailedServiceInfo const info = registry.find("a");
    EXPECT_EQ(info.failureCount, 2);
    EXPECT_EQ(info.nextRetryTime - clock.now(), 2s);
}

TEST(FailedServicesSweepTest, ASweepWithMillisecondRetentionDropsExpiredRecords)
{
    // No clock is passed, so this runs on real time with millisecond delays and retention, letting
    // the sweep thread act within the test.
    FailedServices registry(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 30ms), 20ms);
    registry.failed("a", true);
    registry.failed("a", true);
    // Retry time (at most 2 ms ahead) + retention has passed several
    // periods over, so a sweep has removed the record: the next failure
    // starts a new one instead of continuing the count.
    std::this_thread::sleep_for(300ms);
    registry.failed("a", true);
    // A count of 1 means the sweep removed the old record rather than merely hiding it.
    EXPECT_EQ(registry.find("a").failureCount, 1);
}

TEST(FailedServicesSweepTest, TheDestructorJoinsTheSweepThreadAtOnce)
{
    zvtest::ManualClock frozen;
    struct Case
    {
        char const* name;
        Clock clock;
    };
    // A real clock and a frozen one are both tried, so the destructor cannot be relying on time
    // passing to end the 30-minute retention wait.
    Case const cases[] = {{"system clock", systemClock()}, {"clock standing still", frozen.clock()}};
    for (Case const& c : cases) {
        auto const started = std::chrono::steady_clock::now();
        {
            FailedServices registry(std::make_shared<ExponentialDelayRetryIteratorFactory>(1s, 30s), 30min, c.clock);
            registry.failed("a", true);
            std::this_thread::sleep_for(20ms); // let the thread reach its wait
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << c.name;
    }
}

} // namespace
