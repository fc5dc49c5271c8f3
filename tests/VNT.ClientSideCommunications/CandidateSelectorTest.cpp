// The candidate selector: local before remote, services without a failure
// record first, the fallback order when every service failed, attempted
// services excluded, and the retry wait.
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FailoverTestSupport.h"
#include "NextCandidateSelector.h"

#include "../VNT.ZVCore/ZVCoreTestSupport.h"
#include "Cancellation.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using zvtest::makeServices;

// Fixture that builds each selector on a shared failure registry, a manual clock, a recording wait
// and a recording logger. Tests can seed and inspect failure records directly, move time by hand,
// and read back every time point the selector asked to wait until.
class CandidateSelectorTest : public ::testing::Test
{
protected:
    NextCandidateSelector makeSelector()
    {
        // Each selector gets the fixture's own registry, logger, wait function and clock, so a
        // failure seeded through the registry is what the selector sees when it ranks services.
        return NextCandidateSelector(registry, logger, wait.function(), clock.clock());
    }
    // Moves the clock to base + at for one failure, then back.
    void failAt(std::string const& id, bool isLocalDc, std::chrono::seconds at)
    {
        // The failure is recorded while the clock reads base + at, and then the clock goes back to
        // base. Retry times are therefore relative to the offset: at -2s, one failure gives a
        // retry at base - 1s, which has already passed.
        auto const base = clock.now();
        clock.advance(at);
        registry->failed(id, isLocalDc);
        clock.set(base);
    }

    zvtest::ManualClock clock;
    zvtest::RecordingWait wait{clock};
    // Shared with every selector the fixture makes, and timed by the manual clock. The tests below
    // show that a single failure puts the retry time 1 s after the failure.
    std::shared_ptr<FailedServices> registry = std::make_shared<FailedServices>(
        std::make_shared<ExponentialDelayRetryIteratorFactory>(1s, 30s), 30min, clock.clock());
    std::shared_ptr<zvtest::RecordingLogger> logger = std::make_shared<zvtest::RecordingLogger>();
};

// One failure to record before selecting: the service id, whether it is recorded as local, and its
// offset from the base time.
struct Failure
{
    std::string id;
    bool recordedLocal;
    std::chrono::seconds at;
};

// One row of the selection table: the two service lists, the failures to seed, and the expected
// pick and wait.
struct SelectionCase
{
    char const* name = "";
    std::vector<std::string> local{};
    std::vector<std::string> remote{};
    std::vector<Failure> failures{};
    std::string chosen{}; // empty: no candidate
    bool chosenFromLocal = false;
    // Offset from base that the selector must wait until; empty means no wait is expected.
    std::optional<std::chrono::seconds> waitedUntil{};
};

TEST_F(CandidateSelectorTest, ChoosesByListRecordAndRetryTime)
{
    // Worked row "all failed": l1 has two records and r1 has one, all at 0s. r1's retry time of
    // base + 1s is the earliest, so the remote r1 wins and the selector waits until base + 1s. In
    // "equal retry times", a's second failure at -1s lands on the same 1 s retry time as b's
    // single failure at 0s.
    SelectionCase const cases[] = {
        {.name = "local first", .local = {"l1", "l2"}, .remote = {"r1"}, .chosen = "l1", .chosenFromLocal = true},
        {.name = "local with a record is skipped",
         .local = {"l1", "l2"},
         .remote = {"r1"},
         .failures = {{"l1", true, 0s}},
         .chosen = "l2",
         .chosenFromLocal = true},
        {.name = "remote without record before local with record",
         .local = {"l1"},
         .remote = {"r1"},
         .failures = {{"l1", true, 0s}},
         .chosen = "r1",
         .chosenFromLocal = false},
        {.name = "all failed: earliest retry time, then wait for it",
         .local = {"l1"},
         .remote = {"r1"},
         .failures = {{"l1", true, 0s}, {"l1", true, 0s}, {"r1", false, 0s}},
         .chosen = "r1",
         .chosenFromLocal = false,
         .waitedUntil = 1s},
        {.name = "equal retry times: fewer failures",
         .local = {"a", "b"},
         .failures = {{"a", true, -5s}, {"a", true, -1s}, {"b", true, 0s}},
         .chosen = "b",
         .chosenFromLocal = true,
         .waitedUntil = 1s},
        {.name = "equal times and failures: the one recorded as local",
         .local = {"a", "b"},
         .failures = {{"a", false, 0s}, {"b", true, 0s}},
         .chosen = "b",
         .chosenFromLocal = true,
         .waitedUntil = 1s},
        {.name = "complete tie: the earlier in the lists",
         .remote = {"a", "b"},
         .failures = {{"a", true, 0s}, {"b", true, 0s}},
         .chosen = "a",
         .chosenFromLocal = false,
         .waitedUntil = 1s},
        {.name = "a retry time already passed needs no wait",
         .local = {"a"},
         .failures = {{"a", true, -2s}},
         .chosen = "a",
         .chosenFromLocal = true},
        {.name = "empty lists", .chosen = ""},
    };
    auto const base = clock.now();
    for (SelectionCase const& c : cases) {
        // Clears every id used by any row, so one row's failure records don't leak into the next.
        for (char const* id : {"l1", "l2", "r1", "a", "b"})
            registry->succeeded(id);
        // Every row's offsets and expected wait times are measured from the same base.
        clock.set(base);
        for (Failure const& f : c.failures)
            failAt(f.id, f.recordedLocal, f.at);
        // The recorded waits accumulate across rows, so only the ones added by this row are
        // counted.
        size_t const waitsBefore = wait.waits().size();
        // A fresh selector per row, so the ids attempted in earlier rows are not carried over.
        NextCandidateSelector selector = makeSelector();
        selector.setLocalServices(makeServices(c.local));
        selector.setRemoteServices(makeServices(c.remote));

        CandidateService const chosen = selector.selectNextCandidateAndStartAttempt(VNT::Cancellation::Token::none());

        // An empty id stands for no candidate, which matches the empty-lists row.
        EXPECT_EQ(chosen.service ? chosen.service->getId() : "", c.chosen) << c.name;
        if (chosen.service) {
            EXPECT_EQ(chosen.isLocalDc, c.chosenFromLocal) << c.name;
        }
        auto const waits = wait.waits();
        ASSERT_EQ(waits.size() - waitsBefore, c.waitedUntil ? 1u : 0u) << c.name;
        if (c.waitedUntil) {
            EXPECT_EQ(waits.back(), base + *c.waitedUntil) << c.name;
        }
        // Closing the attempt keeps the selector's destruction from recording the pick as failed,
        // as the destruction test below shows.
        if (chosen.service)
            selector.attemptSucceeded();
    }
}

// Failure at base gives a retry at base + 1000 ms. With the clock at base + 250 ms, 1000 - 250 =
// 750 ms is logged at Debug, naming the service's address.
TEST_F(CandidateSelectorTest, TheWaitIsLoggedInMilliseconds)
{
    registry->failed("a", true);
    clock.advance(250ms);
    NextCandidateSelector selector = makeSelector();
    selector.setLocalServices(makeServices({"a"}));
    selector.selectNextCandidateAndStartAttempt(VNT::Cancellation::Token::none());
    ASSERT_FALSE(logger->records.empty());
    EXPECT_EQ(logger->records.back().message, "Waiting 750 milliseconds before trying to call http://a/ again.");
    EXPECT_EQ(logger->records.back().severity, VNT::LibraryLogger::ILogger::Debug);
}

// Asking again while l1 is current records l1 as failed and moves to l2. With both ids attempted,
// even their failure records don't bring them back as a fallback. Only after l1's record is
// cleared and the attempted ids are cleaned is l1 first again.
TEST_F(CandidateSelectorTest, AnAttemptedServiceIsNeverChosenAgainUntilItsRecordIsGone)
{
    NextCandidateSelector selector = makeSelector();
    selector.setLocalServices(makeServices({"l1", "l2"}));
    auto const token = VNT::Cancellation::Token::none();
    EXPECT_EQ(selector.selectNextCandidateAndStartAttempt(token).service->getId(), "l1");
    EXPECT_EQ(selector.selectNextCandidateAndStartAttempt(token).service->getId(), "l2");
    EXPECT_TRUE(registry->find("l1").found) << "asking again reports the previous candidate as failed";
    EXPECT_EQ(selector.selectNextCandidateAndStartAttempt(token).service, nullptr)
        << "attempted services are not even a fallback";

    registry->succeeded("l1");
    selector.cleanAttemptedServiceIds();
    EXPECT_EQ(selector.selectNextCandidateAndStartAttempt(token).service->getId(), "l1");
}

// Retrying the current candidate records one failure for a and waits until its retry time, 1 s
// later. A later success removes the record.
TEST_F(CandidateSelectorTest, AnotherAttemptOnTheCurrentCandidateRecordsTheFailureAndWaits)
{
    NextCandidateSelector selector = makeSelector();
    selector.setLocalServices(makeServices({"a", "b"}));
    auto const token = VNT::Cancellation::Token::none();
    selector.selectNextCandidateAndStartAttempt(token);
    auto const before = clock.now();
    selector.startAnotherAttemptWithCurrentCandidate(token);
    EXPECT_EQ(registry->find("a").failureCount, 1);
    ASSERT_EQ(wait.waits().size(), 1u);
    EXPECT_EQ(wait.waits().back(), before + 1s);
    selector.attemptSucceeded();
    EXPECT_FALSE(registry->find("a").found);
}

// Each of the three outcome calls, made before any selection, must throw logic_error with this
// exact message. ADD_FAILURE catches a call that returns normally.
TEST_F(CandidateSelectorTest, OutcomesWithoutACandidateAreALogicError)
{
    NextCandidateSelector selector = makeSelector();
    auto const token = VNT::Cancellation::Token::none();
    std::function<void()> const outcomes[] = {
        [&] { selector.attemptSucceeded(); },
        [&] { selector.attemptFailed(); },
        [&] { selector.startAnotherAttemptWithCurrentCandidate(token); },
    };
    for (auto const& outcome : outcomes) {
        try {
            outcome();
            ADD_FAILURE() << "no exception";
        } catch (std::logic_error const& error) {
            EXPECT_STREQ(error.what(), "NextCandidateSelector::verifyHaveCurrentCandidate: No candidate selected.");
        }
    }
}

// The selector leaves scope with r still current. The registry then holds a record for r, marked
// not local because r came from the remote list.
TEST_F(CandidateSelectorTest, ACandidateStillCurrentAtDestructionCountsAsFailed)
{
    {
        NextCandidateSelector selector = makeSelector();
        selector.setRemoteServices(makeServices({"r"}));
        selector.selectNextCandidateAndStartAttempt(VNT::Cancellation::Token::none());
    }
    FailedServiceInfo const info = registry->find("r");
    EXPECT_TRUE(info.found);
    EXPECT_FALSE(info.isLocalDc);
}

// Another thread cancels after 50 ms while the wait targets 10 s ahead. The wait must end with
// OperationCancelledException.
TEST(DefaultWaitUntilTest, ACancelledWaitEndsWithinAboutASlice)
{
    VNT::Cancellation::TokenSource source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        source.cancel();
    });
    auto const started = std::chrono::steady_clock::now();
    EXPECT_THROW(NextCandidateSelector::defaultWaitUntil(std::chrono::system_clock::now() + 10s, source.getToken()),
                 VNT::Cancellation::OperationCancelledException);
    canceller.join();
    // A wait that missed the token would last the whole 10 s; the bound
    // leaves a loaded machine room to schedule the slice that notices it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// Without a token, the wait returns no earlier than its target. With a token that is already
// cancelled and a target of now, it returns without throwing, so a reached time point wins over
// cancellation.
TEST(DefaultWaitUntilTest, WaitsForTheTimePointAndIgnoresTheTokenOnceItIsReached)
{
    auto const until = std::chrono::system_clock::now() + 30ms;
    NextCandidateSelector::defaultWaitUntil(until, VNT::Cancellation::Token::none());
    EXPECT_GE(std::chrono::system_clock::now(), until);

    VNT::Cancellation::TokenSource cancelled;
    cancelled.cancel();
    EXPECT_NO_THROW(NextCandidateSelector::defaultWaitUntil(std::chrono::system_clock::now(), cancelled.getToken()));
}

// Less than a microsecond ahead is still ahead.
TEST(DefaultWaitUntilTest, WaitsEvenForAFractionOfAMicrosecond)
{
    // A hundred rounds, because a wait that rounded the remaining 900 ns down to whole
    // microseconds would return before until on some of them.
    for (int round = 0; round < 100; ++round) {
        auto const until = std::chrono::system_clock::now() + 900ns;
        NextCandidateSelector::defaultWaitUntil(until, VNT::Cancellation::Token::none());
        ASSERT_GE(std::chrono::system_clock::now(), until) << "round " << round;
    }
}

} // namespace
