/*
 * Exercises cancellation tokens from outside: a TokenSource hands out Tokens that share one state,
 * so a cancel or an elapsed time-out on the source is seen by every token and copy taken from it.
 * Helpers build tokens that have already ended and sort what throwExceptionIfCancelled throws into
 * an Outcome, so each test compares a value instead of catching exceptions itself.
 * TokenStateTimeout's static deadlineAfter and hasPassed are called directly with fixed clock
 * points, which keeps the rounding checks free of real time. Linked sources join two tokens, and
 * the tests expect the first one that ended to decide the exception.
 */
#include "Cancellation.h"
#include "TokenStateTimeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using VNT::Cancellation::OperationCancelledException;
using VNT::Cancellation::TimeoutException;
using VNT::Cancellation::Token;
using VNT::Cancellation::TokenSource;
using VNT::Cancellation::Impl::TokenStateTimeout;

namespace {

// The three results ThrownBy can report; None means the call returned without throwing.
enum class Outcome
{
    None,
    Cancelled,
    TimedOut
};

// Which exception the token throws, and that its text is the fixed one.
Outcome ThrownBy(const Token& token)
{
    // TimeoutException is caught before OperationCancelledException because a time-out is also
    // catchable as a cancellation, so the reverse order would report every time-out as Cancelled.
    try {
        token.throwExceptionIfCancelled();
        return Outcome::None;
    } catch (const TimeoutException& e) {
        EXPECT_STREQ(e.what(), "Operation timed out.");
        return Outcome::TimedOut;
    } catch (const OperationCancelledException& e) {
        EXPECT_STREQ(e.what(), "Operation cancelled.");
        return Outcome::Cancelled;
    }
}

Token TimedOutToken()
{
    // A time-out of zero counts as passed at once, so the token is already timed out when it is
    // returned.
    return TokenSource(0us).getToken();
}

Token CancelledToken()
{
    // The source is destroyed on return, and the linked tests still expect the token to report the
    // cancellation afterwards.
    TokenSource source;
    source.cancel();
    return source.getToken();
}

} // namespace

TEST(CancellationToken, NoneIsNeverCancelled)
{
    const Token token = Token::none();
    EXPECT_FALSE(token.isCancellable());
    EXPECT_FALSE(token.isCancelled());
    EXPECT_EQ(ThrownBy(token), Outcome::None);
    // A none token carries no state at all, so there is nothing to cancel and getState gives null.
    EXPECT_EQ(token.getState(), nullptr);
}

TEST(CancellationToken, CancelBySourceReachesEveryToken)
{
    TokenSource source;
    const Token first = source.getToken();
    // The copy is taken before the cancel, so seeing it below shows that copies share the state
    // rather than a snapshot of it.
    const Token copy = first;
    const Token second = source.getToken();
    EXPECT_TRUE(first.isCancellable());
    EXPECT_FALSE(first.isCancelled());
    EXPECT_EQ(ThrownBy(first), Outcome::None);

    source.cancel();
    // A second cancel must be harmless; the checks below expect the same result as a single one.
    source.cancel();
    for (const Token& token : {first, copy, second}) {
        EXPECT_TRUE(token.isCancelled());
        EXPECT_EQ(ThrownBy(token), Outcome::Cancelled);
    }
}

TEST(CancellationToken, TimeoutOfZeroOrLessEndsAtOnce)
{
    // The most negative duration is included, and even a time-out that cannot be added to the
    // clock is expected to count as ended.
    for (auto timeout : {0us, -5us, std::chrono::microseconds::min()}) {
        const Token token = TokenSource(timeout).getToken();
        EXPECT_TRUE(token.isCancelled());
        EXPECT_EQ(ThrownBy(token), Outcome::TimedOut);
    }
}

TEST(CancellationToken, TimeoutEndsOnlyOnceItsTimeHasPassed)
{
    const auto started = std::chrono::steady_clock::now();
    const Token token = TokenSource(30ms).getToken();
    // The 5 s cap makes a token that never ends fail the checks below instead of hanging the run.
    while (!token.isCancelled() && std::chrono::steady_clock::now() - started < 5s) {
        std::this_thread::sleep_for(1ms);
    }
    // The elapsed time is checked, not only the token, so a token that ended at 29 ms would fail
    // here.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(ThrownBy(token), Outcome::TimedOut);
}

// Started a fraction of a microsecond past a whole one, a deadline rounded down would pass that much early,
// and one rounded up would leave a time-out of zero running.
TEST(CancellationToken, DeadlineNeverPassesBeforeItsTime)
{
    using Clock = TokenStateTimeout::Clock;
    // Starts at a whole second and at 1, 500 and 999 ns past it, where rounding to a microsecond
    // deadline would go either way.
    for (auto start : std::initializer_list<std::chrono::nanoseconds>{1s, 1s + 1ns, 1s + 500ns, 1s + 999ns}) {
        const Clock::time_point started(start);
        // A zero time-out must already count as passed at the start itself, for example at 1 s +
        // 500 ns.
        EXPECT_TRUE(TokenStateTimeout::hasPassed(TokenStateTimeout::deadlineAfter(started, 0us), started));
        for (auto timeout : std::initializer_list<std::chrono::microseconds>{1us, 30ms}) {
            const auto deadline = TokenStateTimeout::deadlineAfter(started, timeout);
            SCOPED_TRACE(testing::Message() << "start " << start.count() << "ns, time-out " << timeout.count() << "us");
            // One nanosecond short must not count: for a start of 1 s + 999 ns and a 1 µs time-out
            // that is 1 s + 1998 ns.
            EXPECT_FALSE(TokenStateTimeout::hasPassed(deadline, started + timeout - 1ns));
            // A full microsecond past the exact time must count, which leaves room for a deadline
            // rounded up to the next whole microsecond.
            EXPECT_TRUE(TokenStateTimeout::hasPassed(deadline, started + timeout + 1us));
        }
    }
}

TEST(CancellationToken, DeadlinePassesAtItsVeryNanosecond)
{
    using Clock = TokenStateTimeout::Clock;
    // The deadline is built directly as a duration since the clock's epoch, here 1 s + 30 µs.
    const TokenStateTimeout::Deadline deadline(1s + 30us);
    EXPECT_FALSE(TokenStateTimeout::hasPassed(deadline, Clock::time_point(1s + 30us - 1ns)));
    // The deadline's own instant counts as passed, so the comparison is at-or-after, not strictly
    // after.
    EXPECT_TRUE(TokenStateTimeout::hasPassed(deadline, Clock::time_point(1s + 30us)));
    EXPECT_TRUE(TokenStateTimeout::hasPassed(deadline, Clock::time_point(1s + 30us + 1ns)));
}

TEST(CancellationToken, HugeTimeoutDoesNotWrapIntoThePast)
{
    // The largest count would overflow if added to the current time; the token is expected to stay
    // running rather than wrap round and end at once.
    const Token token = TokenSource(std::chrono::microseconds::max()).getToken();
    EXPECT_FALSE(token.isCancelled());
    EXPECT_EQ(ThrownBy(token), Outcome::None);
}

TEST(CancellationToken, DeadlineLivesOnTheMonotonicClock)
{
    // Checked at compile time, so a change of clock fails the build, not a run.
    static_assert(std::is_same_v<TokenStateTimeout::Deadline::clock, std::chrono::steady_clock>);
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::steady_clock::now());
    // Read against the wall clock, a monotonic "one hour from now" would be decades ago.
    EXPECT_FALSE(Token(std::make_shared<TokenStateTimeout>(now + 1h)).isCancelled());
    // One microsecond in the past is enough to read as ended.
    EXPECT_TRUE(Token(std::make_shared<TokenStateTimeout>(now - 1us)).isCancelled());

    // Built from a time-out, the state's deadline must fall about 10 s after now; the 1 s margin
    // either side absorbs scheduling delay.
    const TokenStateTimeout state(10s);
    EXPECT_GT(state.deadline(), now + 9s);
    EXPECT_LE(state.deadline(), now + 11s);
}

TEST(CancellationToken, ExplicitCancelOfATimeoutSourceReportsCancellation)
{
    TokenSource source(20ms);
    // Cancelled before its 20 ms elapse, so the token reports Cancelled, and after the sleep the
    // later time-out must not change that.
    source.cancel();
    const Token token = source.getToken();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(ThrownBy(token), Outcome::Cancelled);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ThrownBy(token), Outcome::Cancelled);
    // By now the time-out has also passed and timedOut reports it, yet the exception above stayed
    // Cancelled.
    EXPECT_TRUE(std::static_pointer_cast<TokenStateTimeout>(token.getState())->timedOut());
}

TEST(CancellationToken, TimeoutIsCaughtAsCancellationAndAsRuntimeError)
{
    // A time-out must match handlers for both its bases, so callers catching either cancellation
    // or runtime_error also catch it.
    EXPECT_THROW(TimedOutToken().throwExceptionIfCancelled(), OperationCancelledException);
    EXPECT_THROW(TimedOutToken().throwExceptionIfCancelled(), std::runtime_error);
    EXPECT_THROW(throw TimeoutException(std::string("transfer timed out")), OperationCancelledException);
}

TEST(LinkedCancellationToken, EndsWhenEitherLinkedTokenEnds)
{
    // Runs once cancelling the first source and once the second, so neither position is favoured.
    for (int which : {0, 1}) {
        TokenSource first;
        TokenSource second;
        const Token linked = TokenSource::createLinkedTokenSource(first.getToken(), second.getToken()).getToken();
        EXPECT_FALSE(linked.isCancelled());
        (which == 0 ? first : second).cancel();
        EXPECT_TRUE(linked.isCancelled());
        EXPECT_EQ(ThrownBy(linked), Outcome::Cancelled);
    }
}

TEST(LinkedCancellationToken, FirstEndedTokenDecidesTheException)
{
    struct Case
    {
        Token first;
        Token second;
        Outcome expected;
    };
    // Each pair mixes tokens that ended in different ways; the linked result is that of the first
    // token that ended, a none token neither ends the link nor blocks the other, and a running
    // token paired with none stays running.
    const Case cases[] = {
        {TimedOutToken(), CancelledToken(), Outcome::TimedOut},
        {CancelledToken(), TimedOutToken(), Outcome::Cancelled},
        {Token::none(), TimedOutToken(), Outcome::TimedOut},
        {TokenSource().getToken(), Token::none(), Outcome::None},
    };
    for (const Case& c : cases) {
        const Token linked = TokenSource::createLinkedTokenSource(c.first, c.second).getToken();
        EXPECT_EQ(linked.isCancelled(), c.expected != Outcome::None);
        EXPECT_EQ(ThrownBy(linked), c.expected);
    }
}

TEST(LinkedCancellationToken, CancellingTheLinkedSourceLeavesTheLinkedTokensRunning)
{
    TokenSource first;
    TokenSource second(1h);
    const TokenSource linked = TokenSource::createLinkedTokenSource(first.getToken(), second.getToken());
    // Cancelling the linked source ends only its own token; nothing flows back to the sources it
    // was linked from.
    linked.cancel();
    EXPECT_EQ(ThrownBy(linked.getToken()), Outcome::Cancelled);
    EXPECT_FALSE(first.getToken().isCancelled());
    EXPECT_FALSE(second.getToken().isCancelled());
}

TEST(LinkedCancellationToken, OverallTimeoutOutlivesItsTemporarySource)
{
    TokenSource caller;
    // The 20 ms source is destroyed when the lambda returns, so the linked token must keep the
    // time-out state alive by itself.
    const Token linked = [&] {
        const TokenSource overall(20ms);
        return TokenSource::createLinkedTokenSource(overall.getToken(), caller.getToken()).getToken();
    }();
    const auto started = std::chrono::steady_clock::now();
    while (!linked.isCancelled() && std::chrono::steady_clock::now() - started < 5s) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ThrownBy(linked), Outcome::TimedOut);
    // The time-out ended only the linked token; the caller's source still runs.
    EXPECT_FALSE(caller.getToken().isCancelled());
}

TEST(CancellationToken, CancelOnOneThreadIsSeenByPollersOnOthers)
{
    TokenSource source;
    std::atomic<int> stopped{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 3; ++i) {
        // Each poller captures its own copy of the token; the cancel made on this thread must
        // become visible to all of them, or a poller spins and its join never returns.
        pollers.emplace_back([token = source.getToken(), &stopped] {
            while (!token.isCancelled()) {
                std::this_thread::yield();
            }
            ++stopped;
        });
    }
    source.cancel();
    for (std::thread& poller : pollers) {
        poller.join();
    }
    // All three pollers must have left their loops.
    EXPECT_EQ(stopped.load(), 3);
}
