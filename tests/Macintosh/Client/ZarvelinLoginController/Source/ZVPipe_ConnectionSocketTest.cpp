// When a pipe connection owes a frame, until when, and how the accepting
// thread ends one: on a socket pair, with times made up by the test.
#include "ZVPipe_ConnectionSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = ZVPipe_ConnectionSocket::Clock;

// These waits are used only as values passed in. The tests never sleep: each check hands the
// connection a time point made from the acceptance.
constexpr auto kFirstFrameWait = 30s;
constexpr auto kFrameWait = 20s;

// pair.first goes to the connection under test. pair.second stays here as the backend's end, on
// which the test watches for the shutdown.
class ConnectionSocketTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC)); }

    // True when the backend's end sees the server's end shut down.
    bool backendSeesTheEnd() const
    {
        char byte = 0;
        // recv returns 0 only when the other end has shut down and no data is left. MSG_DONTWAIT
        // makes an open, empty socket return -1 at once instead of blocking.
        return ::recv(pair.second.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }

    ZVFdPair pair;
    // Every time point in these tests is an offset from this one, so real time passing during a
    // test does not matter.
    Clock::time_point const accepted = Clock::now();
};

TEST_F(ConnectionSocketTest, TheFirstFrameIsOwedFromTheAcceptanceAndABeginningByteBuysNoTime)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    EXPECT_EQ(connection.OwingSince(), accepted);
    EXPECT_EQ(connection.Deadline(), accepted + kFirstFrameWait);

    // A byte 29 s into the first frame would give 29 s + 20 s = 49 s if it restarted the wait. The
    // deadline stays at 30 s from acceptance.
    EXPECT_FALSE(connection.FrameStarted(accepted + 29s, kFrameWait));
    EXPECT_EQ(connection.Deadline(), accepted + kFirstFrameWait);
}

TEST_F(ConnectionSocketTest, ALaterFrameIsOwedFromItsFirstByteAndNothingIsOwedBetweenFrames)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    // The argument true marks the finished frame as the job request. Only then does the connection
    // stop owing anything between frames.
    EXPECT_TRUE(connection.FrameDone(true));
    EXPECT_TRUE(connection.MadeJobRequest());
    EXPECT_EQ(connection.OwingSince(), std::nullopt);
    EXPECT_EQ(connection.Deadline(), std::nullopt);
    // Between frames, only an answer owed (below) makes a deadline.
    EXPECT_FALSE(connection.AbortIfDue(accepted + 24h));

    Clock::time_point const begun = accepted + 1h;
    // An hour after the request, a new frame owes its 20 s from its own first byte: begun + 20 s.
    EXPECT_TRUE(connection.FrameStarted(begun, kFrameWait));
    EXPECT_EQ(connection.OwingSince(), begun);
    EXPECT_EQ(connection.Deadline(), begun + kFrameWait);
}

// Frames that are not the job request buy no time: until the request is
// in, the connection is due at the first-frame wait from its acceptance,
// or earlier when a frame it owes is due first.
TEST_F(ConnectionSocketTest, WithoutAJobRequestTheConnectionIsDueAtTheFirstFrameWait)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    ASSERT_TRUE(connection.FrameDone());
    EXPECT_FALSE(connection.MadeJobRequest());
    EXPECT_EQ(connection.OwingSince(), std::nullopt);
    // Nothing is owed, yet the deadline is still acceptance + 30 s, because no job request has
    // arrived.
    EXPECT_EQ(connection.Deadline(), accepted + kFirstFrameWait);
    ASSERT_TRUE(connection.FrameStarted(accepted + 1s, kFrameWait));
    // A frame started at 1 s owes until 21 s, which is earlier than 30 s, so 21 s becomes the
    // deadline.
    EXPECT_EQ(connection.Deadline(), accepted + 1s + kFrameWait);
    ASSERT_TRUE(connection.FrameDone());
    ASSERT_TRUE(connection.FrameStarted(accepted + 25s, kFrameWait));
    // A frame started at 25 s would owe until 45 s. The first-frame limit of 30 s comes first, so
    // the deadline stays at 30 s.
    EXPECT_EQ(connection.Deadline(), accepted + kFirstFrameWait);
    EXPECT_FALSE(connection.AbortIfDue(accepted + kFirstFrameWait - 1ms));
    // The deadline is inclusive: 1 ms before it the connection survives, and at exactly 30 s it is
    // ended.
    EXPECT_TRUE(connection.AbortIfDue(accepted + kFirstFrameWait));
    EXPECT_TRUE(backendSeesTheEnd());
}

TEST_F(ConnectionSocketTest, MakingRoomSparesAConnectionWhoseJobRequestCameMeanwhile)
{
    ZVFdPair other;
    ASSERT_TRUE(zvMakeSocketPair(other, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    ZVPipe_ConnectionSocket requested(std::move(pair.first), accepted, kFirstFrameWait);
    ZVPipe_ConnectionSocket idle(std::move(other.first), accepted, kFirstFrameWait);
    ASSERT_TRUE(requested.FrameDone(true));
    ASSERT_TRUE(idle.FrameDone());

    // When room must be made, a connection that has made its job request is not ended.
    EXPECT_FALSE(requested.AbortIfNoJobRequest());
    EXPECT_FALSE(requested.Aborted());
    EXPECT_TRUE(idle.AbortIfNoJobRequest());
    EXPECT_TRUE(idle.Aborted());
    // A request read as the connection was ended does not count.
    EXPECT_FALSE(idle.FrameDone(true));
    EXPECT_FALSE(idle.MadeJobRequest());
}

TEST_F(ConnectionSocketTest, AConnectionIsEndedOnlyOnceItsDeadlineHasCome)
{
    struct Case
    {
        char const* name;
        Clock::duration checkedAt; // after the acceptance
        bool ended;
    };
    Case const cases[] = {
        {.name = "just before the deadline", .checkedAt = kFirstFrameWait - 1ms, .ended = false},
        {.name = "at the deadline", .checkedAt = kFirstFrameWait, .ended = true},
        {.name = "after the deadline", .checkedAt = kFirstFrameWait + 1h, .ended = true},
    };
    for (Case const& check : cases) {
        // Each case needs its own socket pair because an ended connection's pair cannot be reused.
        // The fixture's pair is left unused.
        ZVFdPair ends;
        ASSERT_TRUE(zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
        ZVPipe_ConnectionSocket connection(std::move(ends.first), accepted, kFirstFrameWait);
        EXPECT_EQ(connection.AbortIfDue(accepted + check.checkedAt), check.ended) << check.name;
        EXPECT_EQ(connection.Aborted(), check.ended) << check.name;
        char byte = 0;
        // The backend sees end of stream exactly in the cases where the connection was ended.
        EXPECT_EQ(::recv(ends.second.get(), &byte, 1, MSG_DONTWAIT) == 0, check.ended) << check.name;
    }
}

TEST_F(ConnectionSocketTest, MakingRoomEndsOnlyTheFrameThatWasChosen)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    ASSERT_TRUE(connection.FrameDone());
    Clock::time_point const begun = accepted + 5s;
    ASSERT_TRUE(connection.FrameStarted(begun, kFrameWait));

    // Chosen while it owed its first frame: that frame is in by now.
    EXPECT_FALSE(connection.AbortIfOwingSince(accepted));
    EXPECT_FALSE(connection.Aborted());
    EXPECT_TRUE(connection.AbortIfOwingSince(begun));
    EXPECT_TRUE(connection.Aborted());
    EXPECT_TRUE(backendSeesTheEnd());
}

TEST_F(ConnectionSocketTest, AnEndedConnectionOwesNothingAndDropsTheFrameItWasReading)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    connection.Abort();
    EXPECT_TRUE(connection.Aborted());
    EXPECT_EQ(connection.OwingSince(), std::nullopt);
    EXPECT_EQ(connection.Deadline(), std::nullopt);
    // Once ended, a started frame, a due check and a finished frame all return false, so nothing
    // further is tracked.
    EXPECT_FALSE(connection.FrameStarted(accepted + 1s, kFrameWait));
    EXPECT_FALSE(connection.AbortIfDue(accepted + 1h));
    EXPECT_FALSE(connection.FrameDone());
}

TEST_F(ConnectionSocketTest, AnOwedAnswerIsUnansweredAfterItsWaitAndEndsTheConnectionAfterTheMargin)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    ASSERT_TRUE(connection.FrameDone(true));
    Clock::time_point const asked = accepted + 1s;
    // The answer is owed from asked. It counts as unanswered after 300 s and ends the connection
    // at 310 s.
    connection.AnswerOwed(asked, 300s, 310s);
    EXPECT_FALSE(connection.Unanswered(asked + 300s - 1ms));
    EXPECT_TRUE(connection.Unanswered(asked + 300s));
    EXPECT_EQ(connection.Deadline(), asked + 310s);
    // A frame begun meanwhile is due first.
    ASSERT_TRUE(connection.FrameStarted(asked + 1s, kFrameWait));
    // The frame owes until asked + 21 s, which is earlier than asked + 310 s, so the frame's
    // deadline wins until it finishes.
    EXPECT_EQ(connection.Deadline(), asked + 1s + kFrameWait);
    // With the frame done, the deadline returns to asked + 310 s, which the next two checks
    // bracket.
    ASSERT_TRUE(connection.FrameDone());

    EXPECT_FALSE(connection.AbortIfDue(asked + 310s - 1ms));
    EXPECT_TRUE(connection.AbortIfDue(asked + 310s));
    EXPECT_TRUE(backendSeesTheEnd());
    // Ended, it was still unanswered, but nobody awaits the answer now.
    EXPECT_TRUE(connection.Unanswered(asked + 311s));
    EXPECT_FALSE(connection.AwaitsAnswer());
}

// The backend awaits the answer while it is owed and both ends are open.
// Its close is seen before anyone reads it: the connection's thread may be
// waiting for the job manager behind another job's prompt.
TEST_F(ConnectionSocketTest, TheBackendAwaitsTheAnswerUntilItIsSentOrEitherEndCloses)
{
    // Captureless lambdas convert to this function pointer, so each case can end the wait in its
    // own way.
    struct Case
    {
        char const* name;
        void (*end)(ZVPipe_ConnectionSocket& connection, ZVScopedFd& backend);
    };
    Case const cases[] = {
        {"the answer is sent", [](ZVPipe_ConnectionSocket& connection, ZVScopedFd&) { connection.AnswerSent(); }},
        {"the backend closes, a frame left unread",
         [](ZVPipe_ConnectionSocket&, ZVScopedFd& backend) {
             ::send(backend.get(), "x", 1, 0);
             // The byte sent just before is never read by the connection, yet AwaitsAnswer must
             // still notice that the backend has closed.
             backend.reset();
         }},
        {"the controller ends it", [](ZVPipe_ConnectionSocket& connection, ZVScopedFd&) { connection.Abort(); }},
        {"its thread closes it", [](ZVPipe_ConnectionSocket& connection, ZVScopedFd&) { connection.Close(); }},
    };
    for (Case const& c : cases) {
        ZVFdPair ends;
        ASSERT_TRUE(zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC)) << c.name;
        ZVPipe_ConnectionSocket connection(std::move(ends.first), accepted, kFirstFrameWait);
        ASSERT_TRUE(connection.FrameDone(true));
        // Before AnswerOwed nothing is awaited, even though a job request has been made.
        EXPECT_FALSE(connection.AwaitsAnswer()) << c.name << ": no request yet";
        connection.AnswerOwed(accepted, 300s, 310s);
        EXPECT_TRUE(connection.AwaitsAnswer()) << c.name;
        c.end(connection, ends.second);
        EXPECT_FALSE(connection.AwaitsAnswer()) << c.name;
    }
}

TEST_F(ConnectionSocketTest, AnAnswerSentEndsTheWaitForGood)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    ASSERT_TRUE(connection.FrameDone(true));
    connection.AnswerOwed(accepted, 300s, 310s);
    connection.AnswerSent();
    EXPECT_FALSE(connection.Unanswered(accepted + 24h));
    EXPECT_EQ(connection.Deadline(), std::nullopt);
    EXPECT_FALSE(connection.AbortIfDue(accepted + 24h));
}

TEST_F(ConnectionSocketTest, EndingWakesAReadThatIsWaitingForTheRestOfAFrame)
{
    ZVPipe_ConnectionSocket connection(std::move(pair.first), accepted, kFirstFrameWait);
    // -2 is a value recv never returns, so the reader's result is known to have been written once
    // it has been joined.
    ssize_t got = -2;
    std::thread reader([&] {
        char buffer[16];
        got = ::recv(connection.get(), buffer, sizeof buffer, 0);
    });
    // The pause gives the reader time to block in recv before the abort. The test checks that the
    // abort wakes a read already waiting.
    std::this_thread::sleep_for(50ms);
    connection.Abort();
    reader.join();
    // 0 means the blocked read returned end of stream rather than an error.
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(backendSeesTheEnd());
}

} // namespace
