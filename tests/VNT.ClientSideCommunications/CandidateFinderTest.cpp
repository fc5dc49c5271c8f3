// The two candidate finders: how the calls of one gateway share an
// endpoint (iterate after max failures) or stick to the first that answered
// (indefinitely sticky), alone and from concurrent calls.
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FailoverTestSupport.h"
#include "IndefinitelyStickyPolicyCandidateFinderFactory.h"
#include "IterateAfterMaxFailuresPolicyCandidateFinderFactory.h"

#include "Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using VNT::Cancellation::Token;
using zvtest::makeServices;

// A candidate with no service is how a finder reports it has run out; it shows as an empty id.
std::string idOf(CandidateService const& candidate)
{
    return candidate.service ? candidate.service->getId() : "";
}

// The manual clock drives both the recorded waits and the failure registry, so the retry delays of
// failing endpoints can be inspected through wait.waits().
class FinderTestBase : public ::testing::Test
{
protected:
    zvtest::ManualClock clock;
    zvtest::RecordingWait wait{clock};
    CandidateTiming timing{wait.function(), clock.clock()};
    // One registry is shared by every finder made in a test, so one call's failure is visible to
    // the next call.
    std::shared_ptr<FailedServices> registry = std::make_shared<FailedServices>(
        std::make_shared<ExponentialDelayRetryIteratorFactory>(1s, 30s), 30min, clock.clock());
    Token const none = Token::none();
};

class MaxFailuresFinderTest : public FinderTestBase
{
protected:
    std::shared_ptr<IterateAfterMaxFailuresPolicyCandidateFinderFactory> makeFactory(int maxFailures)
    {
        // maxFailures is the number of failures after which a call moves to the next endpoint, as
        // the tests below show with 1 and 3.
        return std::make_shared<IterateAfterMaxFailuresPolicyCandidateFinderFactory>(maxFailures, registry, nullptr,
                                                                                     timing);
    }
    // Makes the remote service shared with this many successes.
    void makeProvenRemote(IterateAfterMaxFailuresPolicyCandidateFinderFactory& factory, int successes)
    {
        // The remote candidate is shared with zero failures before its successes are counted.
        factory.setNewSharedCandidate({remote.front(), false}, 0);
        for (int i = 0; i < successes; ++i)
            factory.succeededWithCandidate({remote.front(), false});
    }

    ServiceList local = makeServices({"l1", "l2"});
    ServiceList remote = makeServices({"r1"});
    std::shared_ptr<zvtest::FixedFinder> finder = std::make_shared<zvtest::FixedFinder>(local, remote);
};

TEST_F(MaxFailuresFinderTest, WithOneFailureACallMovesOnAndThePickIsSharedAtOnce)
{
    auto const factory = makeFactory(1);
    {
        auto const call = factory->create(finder);
        EXPECT_EQ(idOf(call->next(none)), "l1");
        // With one failure allowed, l1 failing moves the call on to l2.
        EXPECT_EQ(idOf(call->next(none)), "l2");
        auto const shared = factory->snapshot();
        EXPECT_EQ(idOf(shared.candidate), "l2") << "shared before it has answered";
        EXPECT_EQ(shared.sharedSuccesses, 0);
        // The later call starts on l2 from the shared state, so this success and its own make two,
        // and the finder is asked only once in all.
        call->succeededWithCurrentCandidate();
    }
    auto const later = factory->create(finder);
    EXPECT_EQ(idOf(later->next(none)), "l2");
    later->succeededWithCurrentCandidate();
    EXPECT_EQ(factory->snapshot().sharedSuccesses, 2);
    EXPECT_EQ(finder->calls.load(), 1) << "a call that starts on the shared candidate asks no finder";
}

TEST_F(MaxFailuresFinderTest, WithThreeFailuresOtherCallsFailuresCountTowardsTheThree)
{
    auto const factory = makeFactory(3);
    auto const first = factory->create(finder);
    EXPECT_EQ(idOf(first->next(none)), "l1");
    // With three allowed, one failure is not enough to move on, so the call retries l1 and the
    // shared count becomes one.
    EXPECT_EQ(idOf(first->next(none)), "l1") << "tried again after one failure";
    EXPECT_EQ(factory->snapshot().sharedFailures, 1);

    auto const second = factory->create(finder);
    EXPECT_EQ(idOf(second->next(none)), "l1");
    EXPECT_EQ(idOf(second->next(none)), "l1");
    // The second call's two failures plus the first call's one make three, so its third attempt
    // moves to l2.
    EXPECT_EQ(idOf(second->next(none)), "l2") << "the first call's failure made three";
    EXPECT_FALSE(wait.waits().empty()) << "attempts on a failing endpoint wait for its retry time";
}

TEST_F(MaxFailuresFinderTest, ARemoteSharedCandidateIsUsedDirectlyUntilFiftySuccesses)
{
    auto const factory = makeFactory(1);
    // 49 successes plus this call's one reach fifty, after which the next call first tries a local
    // endpoint.
    makeProvenRemote(*factory, 49);
    {
        auto const call = factory->create(finder);
        EXPECT_EQ(idOf(call->next(none)), "r1");
        call->succeededWithCurrentCandidate();
    }
    auto const probing = factory->create(finder);
    CandidateService const probe = probing->next(none);
    EXPECT_EQ(idOf(probe), "l1");
    EXPECT_TRUE(probe.isLocalDc);
    // The probe of l1 fails, so the call falls back to r1, and r1 stays the shared candidate.
    EXPECT_EQ(idOf(probing->next(none)), "r1") << "a failed probe goes back to the shared candidate";
    probing->succeededWithCurrentCandidate();
    EXPECT_EQ(idOf(factory->snapshot().candidate), "r1");
}

TEST_F(MaxFailuresFinderTest, ASuccessfulProbeBringsTheGatewayHome)
{
    auto const factory = makeFactory(1);
    // At fifty successes the first attempt is a local probe; its success makes l1 shared with the
    // count restarted at one and no fallback left.
    makeProvenRemote(*factory, 50);
    {
        auto const call = factory->create(finder);
        EXPECT_EQ(idOf(call->next(none)), "l1");
        call->succeededWithCurrentCandidate();
    }
    auto const shared = factory->snapshot();
    EXPECT_EQ(idOf(shared.candidate), "l1");
    EXPECT_TRUE(shared.candidate.isLocalDc);
    EXPECT_EQ(shared.sharedSuccesses, 1);
    EXPECT_EQ(shared.fallbackCandidate.service, nullptr);
    auto const later = factory->create(finder);
    EXPECT_EQ(idOf(later->next(none)), "l1") << "a local shared candidate is not probed away from";
}

TEST_F(MaxFailuresFinderTest, WithoutLocalEndpointsTheProbeFindsNothingAndTheSharedCandidateIsUsed)
{
    // The finder has no local endpoints, so even after sixty successes the probe has nothing to
    // try.
    finder = std::make_shared<zvtest::FixedFinder>(ServiceList{}, remote);
    auto const factory = makeFactory(1);
    makeProvenRemote(*factory, 60);
    auto const call = factory->create(finder);
    EXPECT_EQ(idOf(call->next(none)), "r1");
}

TEST_F(MaxFailuresFinderTest, DestroyingAFinderMidAttemptCountsAFailure)
{
    auto const factory = makeFactory(2);
    {
        auto const call = factory->create(finder);
        // The call is destroyed after next without reporting an outcome; this must count as a
        // failure both in the shared state and in the registry record for l1.
        call->next(none);
    }
    EXPECT_EQ(factory->snapshot().sharedFailures, 1);
    EXPECT_TRUE(registry->find("l1").found);
}

TEST_F(MaxFailuresFinderTest, AFinderErrorPassesOutAndTheNextAttemptAsksAgain)
{
    auto const factory = makeFactory(1);
    auto const call = factory->create(finder);
    // The finder error comes out of next; the next attempt is expected to ask the finder again,
    // making two finder calls in total.
    finder->failure = [] { throw std::runtime_error("directory down"); };
    EXPECT_THROW(call->next(none), std::runtime_error);
    finder->failure = nullptr;
    EXPECT_EQ(idOf(call->next(none)), "l1");
    EXPECT_EQ(finder->calls.load(), 2);
}

TEST_F(MaxFailuresFinderTest, ConcurrentFirstCallsAllGetTheLocalEndpoint)
{
    auto const factory = makeFactory(1);
    std::vector<std::thread> calls;
    std::atomic<int> onFirstLocal{0};
    for (int i = 0; i < 8; ++i) {
        // Eight threads race to make their first call; each is expected to get l1 and succeed, so
        // l1 ends as the shared candidate.
        calls.emplace_back([&] {
            auto const call = factory->create(finder);
            if (idOf(call->next(none)) == "l1")
                ++onFirstLocal;
            call->succeededWithCurrentCandidate();
        });
    }
    for (auto& call : calls)
        call.join();
    EXPECT_EQ(onFirstLocal.load(), 8);
    EXPECT_EQ(idOf(factory->snapshot().candidate), "l1");
    // At least one rather than exactly eight keeps the check independent of how the threads
    // interleave.
    EXPECT_GE(factory->snapshot().sharedSuccesses, 1);
}

class StickyFinderTest : public FinderTestBase
{
protected:
    // Each sticky test gets its own factory, built on the shared registry, and a finder with two
    // local endpoints and one remote.
    std::shared_ptr<IndefinitelyStickyPolicyCandidateFinderFactory> factory =
        std::make_shared<IndefinitelyStickyPolicyCandidateFinderFactory>(registry, nullptr, timing);
    std::shared_ptr<zvtest::FixedFinder> finder =
        std::make_shared<zvtest::FixedFinder>(makeServices({"l1", "l2"}), makeServices({"r1"}));
};

TEST_F(StickyFinderTest, TheFirstEndpointThatAnswersIsUsedByEveryLaterCallOnlyOnce)
{
    {
        auto const call = factory->create(finder);
        EXPECT_EQ(idOf(call->next(none)), "l1");
        // l1 fails and l2 answers, so the factory sticks to l2.
        EXPECT_EQ(idOf(call->next(none)), "l2");
        call->succeededWithCurrentCandidate();
    }
    EXPECT_TRUE(factory->isStuck());
    for (int i = 0; i < 2; ++i) {
        auto const call = factory->create(finder);
        EXPECT_EQ(idOf(call->next(none)), "l2") << "call " << i;
        // Once stuck, a call gets one attempt on the sticky endpoint and then runs out.
        EXPECT_EQ(idOf(call->next(none)), "") << "one attempt per call once stuck, call " << i;
    }
    EXPECT_EQ(finder->calls.load(), 1);
    // Both later calls failed on l2, so its record holds two failures.
    EXPECT_EQ(registry->find("l2").failureCount, 2);
    EXPECT_FALSE(wait.waits().empty()) << "the failing sticky endpoint is spaced by its retry delays";
}

TEST_F(StickyFinderTest, ASecondFirstCallWaitsForTheTurnAndTakesTheStickyEndpoint)
{
    auto const holder = factory->create(finder);
    // Asking for a candidate gives the holder the turn; the waiter's next must block until the
    // holder reports an outcome.
    EXPECT_EQ(idOf(holder->next(none)), "l1");
    std::atomic<bool> succeeded{false};
    std::string waiterGot;
    bool waiterSawSuccess = false;
    std::thread waiter([&] {
        auto const call = factory->create(finder);
        waiterGot = idOf(call->next(none));
        waiterSawSuccess = succeeded.load();
        call->succeededWithCurrentCandidate();
    });
    // The sleep gives the waiter time to block; succeeded is set before the success is reported,
    // so the waiter can show it was released only afterwards.
    std::this_thread::sleep_for(100ms);
    succeeded = true;
    holder->succeededWithCurrentCandidate();
    waiter.join();
    EXPECT_EQ(waiterGot, "l1");
    EXPECT_TRUE(waiterSawSuccess) << "the waiter must not go before the holder's outcome";
    EXPECT_EQ(finder->calls.load(), 1);
}

TEST_F(StickyFinderTest, WhenTheTurnHolderFailsAWaiterTakesTheTurnAndWalksOn)
{
    auto holder = factory->create(finder);
    EXPECT_EQ(idOf(holder->next(none)), "l1");
    std::string waiterGot;
    std::thread waiter([&] {
        auto const call = factory->create(finder);
        waiterGot = idOf(call->next(none));
    });
    std::this_thread::sleep_for(100ms);
    // Ending the call without an outcome counts as a failure on l1 and passes the turn to the
    // waiter.
    holder.reset(); // the holder's call ended without an answer
    waiter.join();
    EXPECT_EQ(waiterGot, "l2") << "l1 now has a failure record";
    EXPECT_FALSE(factory->isStuck());
}

TEST_F(StickyFinderTest, ACancelledWaitForTheTurnEndsWithinAboutASlice)
{
    auto const holder = factory->create(finder);
    holder->next(none);
    VNT::Cancellation::TokenSource source;
    bool cancelledException = false;
    std::chrono::steady_clock::time_point ended;
    std::thread waiter([&] {
        auto const call = factory->create(finder);
        try {
            // This blocks for the turn the holder still has; cancelling the token must end the
            // wait with OperationCancelledException within 300 ms of the cancel.
            call->next(source.getToken());
        } catch (VNT::Cancellation::OperationCancelledException const&) {
            cancelledException = true;
        }
        ended = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(50ms);
    auto const cancelledAt = std::chrono::steady_clock::now();
    source.cancel();
    waiter.join();
    EXPECT_TRUE(cancelledException);
    EXPECT_LT(ended - cancelledAt, 300ms);
}

TEST_F(StickyFinderTest, ANestedCallWorksOnThePublishedCandidateAndCanRunOut)
{
    auto const outer = factory->create(finder);
    EXPECT_EQ(idOf(outer->next(none)), "l1");
    auto const nested = factory->create(finder);
    // Created while outer holds the turn, nested starts on l1 at once, runs out after it and makes
    // no second finder call.
    EXPECT_EQ(idOf(nested->next(none)), "l1") << "no wait for its own turn";
    EXPECT_EQ(idOf(nested->next(none)), "") << "runs out without a logic error";
    EXPECT_EQ(finder->calls.load(), 1);
}

} // namespace
