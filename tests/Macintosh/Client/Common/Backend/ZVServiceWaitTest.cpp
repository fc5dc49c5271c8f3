#include "ZVServiceWait.h"
#include "CapturedStream.h"
#include "ScopedSignalHandler.h"
#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvtest::CapturedStream;

class ZVServiceWaitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvSignalWakeOpen());
        cancel(false);
    }
    void TearDown() override { cancel(false); }

    static void cancel(bool on)
    {
        gError = on ? kZVCupsJobCancelled : 0;
        if (on)
            zvSignalWakeNotify();
        else
            zvSignalWakeClear();
    }

    ZVServiceWait wait(std::chrono::milliseconds firstDelay, std::chrono::seconds limit)
    {
        ZVServiceWaitTiming timing;
        timing.firstDelay = firstDelay;
        timing.maxDelay = 2 * firstDelay;
        timing.limit = limit;
        return ZVServiceWait(
            reporter, "the daemon", [this](std::string const& line) { traced.push_back(line); }, timing);
    }

    // An attempt that fails with a cause of its count until the given one.
    ZVServiceWait::Attempt answersAt(int which)
    {
        return [this, which](std::string& cause) {
            ++attempts;
            cause = "refused " + std::to_string(attempts);
            return attempts == which;
        };
    }

    CapturedStream status;
    ZVCupsReporter reporter{status.file()};
    std::vector<std::string> traced;
    int attempts = 0;
};

TEST_F(ZVServiceWaitTest, AServiceThatAnswersAtOnceLeavesNoLineAnywhere)
{
    EXPECT_EQ(wait(1ms, 5s).Until(answersAt(1)), ZVServiceWaitEnd::kAnswered);
    EXPECT_EQ(status.text(), "");
    EXPECT_TRUE(traced.empty());
}

// The queue's reason is set once and cleared on the way out; each failed
// try says why and when the next comes, the delay doubling up to its cap.
TEST_F(ZVServiceWaitTest, FailedAttemptsAreAnnouncedTracedAndTheReasonCleared)
{
    EXPECT_EQ(wait(1000ms, 60s).Until(answersAt(4)), ZVServiceWaitEnd::kAnswered) << status.text();
    EXPECT_EQ(status.text(), "STATE: +connecting-to-device\n"
                             "INFO: Waiting for the daemon (refused 1); next try in 1 s\n"
                             "INFO: Waiting for the daemon (refused 2); next try in 2 s\n"
                             "INFO: Waiting for the daemon (refused 3); next try in 2 s\n"
                             "STATE: -connecting-to-device\n");
    EXPECT_EQ(traced, (std::vector<std::string>{"Attempt 1: Waiting for the daemon (refused 1); next try in 1 s",
                                                "Attempt 2: Waiting for the daemon (refused 2); next try in 2 s",
                                                "Attempt 3: Waiting for the daemon (refused 3); next try in 2 s",
                                                "Attempt 4: the daemon answered."}));
}

TEST_F(ZVServiceWaitTest, AtTheLimitTheJobIsHeldWithTheLastCauseAndTheReleaseCommand)
{
    ZVServiceWait waiting = wait(200ms, 1s);
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiting.Until(answersAt(0)), ZVServiceWaitEnd::kGaveUp);
    // The last try is made at the limit, not a delay before it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_GE(attempts, 4);
    EXPECT_EQ(waiting.HeldLine(42), "the daemon did not answer for 1 s (refused " + std::to_string(attempts) +
                                        "). The job is held: start the service, then release it with 'lp -i 42 "
                                        "-H resume' (or cancel it).");
    EXPECT_TRUE(status.text().ends_with("STATE: -connecting-to-device\n")) << status.text();
}

TEST_F(ZVServiceWaitTest, LimitsShowInTheirLargestExactUnit)
{
    struct Case
    {
        std::chrono::seconds limit;
        char const* text;
    } const cases[] = {{90s, "90 s"}, {120s, "2 min"}, {3600s, "1 h"}, {5400s, "90 min"}, {172800s, "2 d"}};
    for (Case const& c : cases) {
        ZVServiceWait const waiting = wait(1ms, c.limit);
        EXPECT_EQ(waiting.HeldLine(0), std::string("the daemon did not answer for ") + c.text +
                                           ". The job is held: start the service, then release it with 'lp -i "
                                           "NUMBER -H resume', its NUMBER as 'lpstat -o' shows it (or cancel it).");
    }
}

TEST_F(ZVServiceWaitTest, ACancelBeforeTheWaitMakesNoAttempt)
{
    cancel(true);
    EXPECT_EQ(wait(1ms, 5s).Until(answersAt(1)), ZVServiceWaitEnd::kCancelled);
    EXPECT_EQ(attempts, 0);
}

// As cupsd cancels: SIGTERM to the process, which the handler records.
TEST_F(ZVServiceWaitTest, ACancelDuringALongDelayEndsItAtOnce)
{
    zvtest::ScopedSignalHandler const handler(SIGTERM, sigterm_handler);
    std::thread canceller([] {
        std::this_thread::sleep_for(100ms);
        ::kill(::getpid(), SIGTERM);
    });
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait(60s, 600s).Until(answersAt(0)), ZVServiceWaitEnd::kCancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(status.text().ends_with("STATE: -connecting-to-device\n")) << status.text();
}

} // namespace
