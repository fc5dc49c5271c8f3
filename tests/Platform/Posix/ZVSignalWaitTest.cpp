/*
 * Tests waits and reads that a signal can end. A handler calls zvSignalWakeNotify to set a mark,
 * and while the mark stays set, zvWaitForDescriptor, zvSignalAwareSleep, zvReadAllUnlessSignalled
 * and zvReadAllBy end with a signalled result. The fixture opens the wake and clears the mark
 * before and after each test, so one test's mark does not end another's wait. quiet() gives a pipe
 * end that never becomes readable, for the timed-out cases. Signals reach the waiting thread
 * through pthread_kill, raise or a forked child.
 */
#include "ZVSignalWait.h"

#include "ScopedSignalHandler.h"
#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace signalWaitTest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Notifying from inside the handler is what turns a delivered signal into the mark.
extern "C" void notifyingHandler(int)
{
    zvSignalWakeNotify();
}

// Interrupts a wait without notifying, to show that a plain signal does not end it.
extern "C" void quietHandler(int) {}

using Handler = zvtest::ScopedSignalHandler;

class SignalWait : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvSignalWakeOpen());
        // Clears any mark a previous test left, so waits here start unmarked.
        zvSignalWakeClear();
        ASSERT_TRUE(zvMakePipe(m_quiet, O_CLOEXEC));
    }
    void TearDown() override { zvSignalWakeClear(); }

    // The read end of a pipe nobody writes to.
    int quiet() const { return m_quiet.first.get(); }

private:
    ZVFdPair m_quiet;
};

TEST_F(SignalWait, ReadyAndTimedOutDescriptors)
{
    ZVFdPair withData;
    ASSERT_TRUE(zvMakePipe(withData, O_CLOEXEC));
    ASSERT_TRUE(zvWriteAll(withData.second.get(), "x"));
    ZVFdPair hungUp;
    ASSERT_TRUE(zvMakePipe(hungUp, O_CLOEXEC));
    // With the write end closed, the read end reports hang-up, and that counts as ready.
    hungUp.second.reset();
    struct Case
    {
        char const* name;
        int fd;
        ZVWaitFor what;
        ZVWaitResult result;
    };
    // Each wait gets 20ms, and only the quiet pipe uses it all up.
    Case const cases[] = {
        {"data to read", withData.first.get(), ZVWaitFor::kReadable, ZVWaitResult::kReady},
        {"room to write", withData.second.get(), ZVWaitFor::kWritable, ZVWaitResult::kReady},
        {"writer gone", hungUp.first.get(), ZVWaitFor::kReadable, ZVWaitResult::kReady},
        {"nothing to read", quiet(), ZVWaitFor::kReadable, ZVWaitResult::kTimedOut},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvWaitForDescriptor(c.fd, c.what, 20ms), c.result) << c.name;
}

TEST_F(SignalWait, TheTimeOutIsKeptThroughOtherSignals)
{
    // SIGUSR2 arrives five times at 20ms intervals during the 300ms wait. The wait must carry on
    // with its time and report neither a signal nor an early time out.
    Handler const other(SIGUSR2, quietHandler);
    pthread_t const waiter = ::pthread_self();
    std::thread signaller([waiter] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(20ms);
            ::pthread_kill(waiter, SIGUSR2);
        }
    });
    auto const start = Clock::now();
    ZVWaitResult const result = zvWaitForDescriptor(quiet(), ZVWaitFor::kReadable, 300ms);
    auto const waited = Clock::now() - start;
    signaller.join();
    EXPECT_EQ(result, ZVWaitResult::kTimedOut);
    // The whole 300ms must pass. The 5s bound only guards against a wait that never ends.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(SignalWait, ANotifyingSignalFromAnotherThreadEndsTheWaitPromptly)
{
    Handler const notifying(SIGUSR1, notifyingHandler);
    pthread_t const waiter = ::pthread_self();
    std::thread signaller([waiter] {
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(waiter, SIGUSR1);
    });
    auto const start = Clock::now();
    // The limit is 60s, so ending well within 10s shows that the signal ended the wait, not the
    // time out.
    ZVWaitResult const result = zvWaitForDescriptor(quiet(), ZVWaitFor::kReadable, 60s);
    auto const waited = Clock::now() - start;
    signaller.join();
    EXPECT_EQ(result, ZVWaitResult::kSignalled);
    EXPECT_LT(waited, 10s);
}

TEST_F(SignalWait, ASignalFromAChildProcessEndsAnUnlimitedWait)
{
    Handler const notifying(SIGUSR1, notifyingHandler);
    pid_t const parent = ::getpid();
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::usleep(50000);
        ::kill(parent, SIGUSR1);
        ::_exit(0);
    }
    // -1ms sets no limit, so only the child's signal can end this wait. The child is reaped
    // afterwards.
    EXPECT_EQ(zvWaitForDescriptor(quiet(), ZVWaitFor::kReadable, -1ms), ZVWaitResult::kSignalled);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Asking whether the mark is set takes nothing away from it.
TEST_F(SignalWait, ASignalBeforeTheWaitEndsEveryWaitUntilCleared)
{
    Handler const notifying(SIGUSR1, notifyingHandler);
    EXPECT_FALSE(zvSignalWakeMarked());
    // raise runs the handler before it returns, so the mark is set before any wait starts.
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_TRUE(zvSignalWakeMarked());
    EXPECT_EQ(zvWaitForDescriptor(quiet(), ZVWaitFor::kReadable, 60s), ZVWaitResult::kSignalled);
    // A second wait ends at once too, because waiting reads the mark without clearing it.
    EXPECT_EQ(zvWaitForDescriptor(quiet(), ZVWaitFor::kReadable, 60s), ZVWaitResult::kSignalled);
    EXPECT_TRUE(zvSignalWakeMarked());
    zvSignalWakeClear();
    EXPECT_FALSE(zvSignalWakeMarked());
    // Once the mark is cleared, the quiet pipe times out again after 10ms.
    EXPECT_EQ(zvWaitForDescriptor(quiet(), ZVWaitFor::kReadable, 10ms), ZVWaitResult::kTimedOut);
}

TEST_F(SignalWait, NotifyKeepsErrno)
{
    errno = EAGAIN;
    // The handler calls this in signal context, where changing errno would disturb the interrupted
    // code's error. errno must still read EAGAIN.
    zvSignalWakeNotify();
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(SignalWait, ADescriptorThatIsNotOpenFails)
{
    // -1 and a number far past any open descriptor both fail with EBADF rather than timing out.
    for (int const fd : {-1, 100000}) {
        errno = 0;
        EXPECT_EQ(zvWaitForDescriptor(fd, ZVWaitFor::kReadable, 10ms), ZVWaitResult::kFailed) << fd;
        EXPECT_EQ(errno, EBADF) << fd;
    }
}

// The scan's sleep between rounds: a notification before or during it ends
// it; without one it runs its whole time.
TEST_F(SignalWait, ASleepEndsOnANotificationBeforeOrDuringIt)
{
    auto const start = std::chrono::steady_clock::now();
    // true means the sleep ran its full 30ms without a notification.
    EXPECT_TRUE(zvSignalAwareSleep(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    zvSignalWakeNotify();
    // false means a mark that is already set ends the sleep at once, long before 60s.
    EXPECT_FALSE(zvSignalAwareSleep(60s)) << "a notification before the sleep";
    // Cleared so the sleep below starts without the mark.
    zvSignalWakeClear();

    Handler const notifying(SIGUSR1, notifyingHandler);
    pthread_t const sleeper = ::pthread_self();
    std::thread signaller([sleeper] {
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(sleeper, SIGUSR1);
    });
    EXPECT_FALSE(zvSignalAwareSleep(60s)) << "a notification during the sleep";
    signaller.join();
}

// A pipe that gives some bytes, then neither more nor its end.
TEST_F(SignalWait, AReadThatWaitsForAStalledPipeEndsOnANotifyKeepingWhatCame)
{
    Handler const notifying(SIGUSR1, notifyingHandler);
    ZVFdPair stalled;
    ASSERT_TRUE(zvMakePipe(stalled, O_CLOEXEC));
    ASSERT_TRUE(zvWriteAll(stalled.second.get(), "abc"));
    pthread_t const reader = ::pthread_self();
    std::thread signaller([reader] {
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(reader, SIGUSR1);
    });
    char buffer[16] = {};
    // Reads until the buffer fills, the stream ends or a notification arrives. The pipe holds 3
    // bytes with its writer still open, so the read waits until the signal at about 50ms.
    ZVReadResult const read = zvReadAllUnlessSignalled(stalled.first.get(), buffer, sizeof buffer);
    signaller.join();
    EXPECT_EQ(read.end, ZVReadEnd::kSignalled);
    // The 3 bytes read before the signal are kept and counted.
    EXPECT_EQ(std::string(buffer, read.count), "abc");
}

// /dev/zero never blocks a read: only the mark ends the reading.
TEST_F(SignalWait, AReadOfEndlessDataEndsOnceNotifiedAndOtherwiseFillsTheBuffer)
{
    ZVScopedFd const zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zeros);
    char buffer[4096];
    // Without a mark, 4096 bytes of zeros fill the buffer.
    EXPECT_EQ(zvReadAllUnlessSignalled(zeros.get(), buffer, sizeof buffer).end, ZVReadEnd::kFilled);
    zvSignalWakeNotify();
    // The mark is set beforehand, so the read ends before taking a byte.
    ZVReadResult const read = zvReadAllUnlessSignalled(zeros.get(), buffer, sizeof buffer);
    EXPECT_EQ(read.end, ZVReadEnd::kSignalled);
    EXPECT_EQ(read.count, 0u);
}

TEST_F(SignalWait, AReadThatWaitsSeesTheEndOfTheStreamAndFailures)
{
    ZVFdPair ended;
    ASSERT_TRUE(zvMakePipe(ended, O_CLOEXEC));
    ASSERT_TRUE(zvWriteAll(ended.second.get(), "xy"));
    ended.second.reset();
    char buffer[8];
    ZVReadResult const read = zvReadAllUnlessSignalled(ended.first.get(), buffer, sizeof buffer);
    EXPECT_EQ(read.end, ZVReadEnd::kEndOfStream);
    EXPECT_EQ(read.count, 2u);
    // -1 reports a failure, not an end.
    EXPECT_EQ(zvReadAllUnlessSignalled(-1, buffer, sizeof buffer).end, ZVReadEnd::kFailed);
}

// A writer that gives a byte every 20 ms: a buffer of 1000 bytes would
// take it 20 s, each byte far within the read's time.
TEST_F(SignalWait, AReadByADeadlineEndsThereHoweverTheBytesTrickleIn)
{
    ZVFdPair trickle;
    ASSERT_TRUE(zvMakePipe(trickle, O_CLOEXEC));
    std::atomic<bool> stop{false};
    std::thread writer([&stop, fd = trickle.second.get()] {
        // Writing stops once stop is set or a write fails.
        while (!stop && zvWriteAll(fd, "x"))
            std::this_thread::sleep_for(20ms);
    });
    char buffer[1000];
    auto const start = Clock::now();
    auto const deadline = start + 300ms;
    // At one byte per 20ms, about 15 bytes arrive by the 300ms deadline, far short of 1000. The
    // read must still end at the deadline.
    ZVReadResult const read = zvReadAllBy(trickle.first.get(), buffer, sizeof buffer, deadline);
    auto const ended = Clock::now();
    stop = true;
    writer.join();
    EXPECT_EQ(read.end, ZVReadEnd::kTimedOut);
    EXPECT_GT(read.count, 1u) << "what came in time is kept";
    EXPECT_GE(ended, deadline) << "ended before its time";
    EXPECT_LT(ended - start, 5s) << "a wait per read, not one for the whole";

    // A deadline a fraction of a millisecond away still waits until it.
    auto const near = Clock::now() + 1500us;
    // The quiet pipe gives no bytes, so this read can end only by timing out, and not before near.
    EXPECT_EQ(zvReadAllBy(quiet(), buffer, sizeof buffer, near).end, ZVReadEnd::kTimedOut);
    EXPECT_GE(Clock::now(), near);
}

// /dev/zero always has bytes: only the deadline or a cancel stops it.
TEST_F(SignalWait, AReadByADeadlineReadsNothingPastItAndANotifiedSignalEndsItSooner)
{
    ZVScopedFd const zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zeros);
    char buffer[4096];
    EXPECT_EQ(zvReadAllBy(zeros.get(), buffer, sizeof buffer, Clock::now() + 60s).end, ZVReadEnd::kFilled);
    // A deadline already passed reads nothing, even from /dev/zero, where bytes are always ready.
    ZVReadResult const late = zvReadAllBy(zeros.get(), buffer, sizeof buffer, Clock::now() - 1ms);
    EXPECT_EQ(late.end, ZVReadEnd::kTimedOut);
    EXPECT_EQ(late.count, 0u);

    // A cancel never waits for the deadline: a signal notified while the
    // read waits ends it, keeping what came...
    Handler const notifying(SIGUSR1, notifyingHandler);
    ZVFdPair stalled;
    ASSERT_TRUE(zvMakePipe(stalled, O_CLOEXEC));
    ASSERT_TRUE(zvWriteAll(stalled.second.get(), "ab"));
    pthread_t const reader = ::pthread_self();
    std::thread signaller([reader] {
        std::this_thread::sleep_for(20ms);
        ::pthread_kill(reader, SIGUSR1);
    });
    // 2 bytes sit in the pipe with its writer open, so the read waits after them until SIGUSR1 at
    // about 20ms.
    ZVReadResult const cut = zvReadAllBy(stalled.first.get(), buffer, sizeof buffer, Clock::now() + 60s);
    signaller.join();
    EXPECT_EQ(cut.end, ZVReadEnd::kSignalled);
    EXPECT_EQ(cut.count, 2u);
    // ...and one notified before it ends it before the first read.
    ZVReadResult const cancelled = zvReadAllBy(zeros.get(), buffer, sizeof buffer, Clock::now() + 60s);
    // The mark from that signal is still set, so this read from /dev/zero ends before its first
    // byte.
    EXPECT_EQ(cancelled.end, ZVReadEnd::kSignalled);
    EXPECT_EQ(cancelled.count, 0u);
    // Cleared so the mark does not end the read below.
    zvSignalWakeClear();

    // The farthest deadline the clock has still reads to the end.
    ZVFdPair ended;
    ASSERT_TRUE(zvMakePipe(ended, O_CLOEXEC));
    ASSERT_TRUE(zvWriteAll(ended.second.get(), "xy"));
    ended.second.reset();
    // With the largest time point the clock has as the deadline, the read still runs until the
    // stream ends, with both bytes.
    ZVReadResult const whole = zvReadAllBy(ended.first.get(), buffer, sizeof buffer, Clock::time_point::max());
    EXPECT_EQ(whole.end, ZVReadEnd::kEndOfStream);
    EXPECT_EQ(whole.count, 2u);
    EXPECT_EQ(zvReadAllBy(-1, buffer, sizeof buffer, Clock::time_point::max()).end, ZVReadEnd::kFailed);
}

} // namespace signalWaitTest
