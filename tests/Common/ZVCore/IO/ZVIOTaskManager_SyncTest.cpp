#include "ZVIOTaskManager_Sync.h"

#include "IOTestKit.h"
#include "LoopbackListener.h"
#include "ZVIODeadline.h"
#include "ZVResultCodes.h"
#include "ZVScopedFd.h"
#include "ZVSignalWait.h"
#include "ZVSocketConnector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zvtest::Completion;
using zvtest::kFailedBytes;
using zvtest::kRead;
using zvtest::kWrite;
using zvtest::LoggingTask;
using zvtest::RecordingHandler;

ZVFdPair socketPair()
{
    ZVFdPair pair;
    EXPECT_TRUE(zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    return pair;
}

class TaskManager : public ::testing::Test
{
protected:
    ZVIOTaskManager_Sync m_manager;
    RecordingHandler m_handler;
    ZVFdPair m_pair = socketPair();
    int ours() const { return m_pair.first.get(); }
    int peer() const { return m_pair.second.get(); }
    void SetUp() override { ASSERT_EQ(m_manager.RegisterForIOCompletion(ours(), &m_handler), eRC_Success); }
};

TEST_F(TaskManager, ReturnsAtOnceWhenNothingIsPending)
{
    auto const start = Clock::now();
    EXPECT_FALSE(m_manager.IOIsPending());
    EXPECT_EQ(m_manager.DoPendingIO(0), eRC_Success);
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_TRUE(m_handler.completions.empty());
}

// The limit is per wait: the pending read is failed before 13 comes back,
// and the socket stays registered and usable.
TEST_F(TaskManager, ATimeOutFailsThePendingReadThenReturns13)
{
    char buffer[8];
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    auto const start = Clock::now();
    EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Timeout);
    EXPECT_GE(Clock::now() - start, 900ms);
    EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{kRead, false, 0}}));
    EXPECT_FALSE(m_manager.IOIsPending());

    ASSERT_EQ(::write(peer(), "x", 1), 1);
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Success);
    EXPECT_EQ(m_handler.completions.back(), (Completion{kRead, true, 1}));
}

// A peer that sends a byte before each wait runs out never lets a wait run
// out; the thread's deadline ends the call as a time-out all the same,
// failing the pending read, and its end lifts it again.
TEST_F(TaskManager, TheThreadsDeadlineEndsACallThatAPeerKeepsFeeding)
{
    std::atomic<bool> stop{false};
    std::thread dribbler([&] {
        for (int sent = 0; sent < 100 && !stop; ++sent) {
            std::this_thread::sleep_for(50ms);
            (void)!::write(peer(), "x", 1);
        }
    });
    char in = 0;
    int received = 0;
    m_handler.onComplete = [&](Completion const& done) {
        if (done.success && done.bytes == 1 && ++received)
            m_manager.StartIO(kRead, ours(), 1, &in);
    };
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), 1, &in), eRC_Success);
    {
        ZVIODeadlineScope const deadline(500ms);
        EXPECT_EQ(m_manager.DoPendingIO(2), eRC_Timeout);
    }
    bool const peerStillSending = !stop.exchange(true);
    dribbler.join();
    EXPECT_TRUE(peerStillSending);
    EXPECT_GT(received, 0);
    EXPECT_EQ(m_handler.completions.back(), (Completion{kRead, false, 0}));

    m_handler.onComplete = nullptr;
    char drained[128];
    while (::recv(ours(), drained, sizeof drained, MSG_DONTWAIT) > 0) {
    }
    ASSERT_EQ(::write(peer(), "y", 1), 1);
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), 1, &in), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(2), eRC_Success);
    EXPECT_EQ(in, 'y');
}

// A handler that starts the next read from its completion is served in the
// same call, one byte at a time, until the peer's end of stream.
TEST_F(TaskManager, ReadsWritesAndSeesThePeerClose)
{
    char out[] = "ping";
    ASSERT_EQ(m_manager.StartIO(kWrite, ours(), 4, out), eRC_Success);
    ASSERT_EQ(::write(peer(), "abc", 3), 3);
    ::shutdown(peer(), SHUT_WR);
    std::string received;
    char in = 0;
    m_handler.onComplete = [&](Completion const& done) {
        if (done.type == kRead && done.bytes == 1) {
            received += in;
            m_manager.StartIO(kRead, ours(), 1, &in);
        }
    };
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), 1, &in), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(5), eRC_Success);
    EXPECT_EQ(received, "abc");
    EXPECT_EQ(m_handler.completions.back(), (Completion{kRead, true, 0}));
    EXPECT_EQ(m_handler.completions.front(), (Completion{kRead, true, 1}));
    EXPECT_NE(std::find(m_handler.completions.begin(), m_handler.completions.end(), Completion{kWrite, true, 4}),
              m_handler.completions.end());
    char echoed[5] = {};
    EXPECT_EQ(::read(peer(), echoed, 4), 4);
    EXPECT_STREQ(echoed, "ping");
}

// Nobody reads the peer: the write completes short instead of holding the
// one thread, and a send to a peer that left fails without SIGPIPE.
TEST_F(TaskManager, AWriteCompletesShortAndAFailedSendIsACompletion)
{
    std::string big(8 << 20, 'x');
    ASSERT_EQ(m_manager.StartIO(kWrite, ours(), big.size(), big.data()), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(5), eRC_Success);
    ASSERT_EQ(m_handler.completions.size(), 1U);
    EXPECT_TRUE(m_handler.completions[0].success);
    EXPECT_GT(m_handler.completions[0].bytes, 0U);
    EXPECT_LT(m_handler.completions[0].bytes, big.size());

    m_pair.second.reset();
    ASSERT_EQ(m_manager.StartIO(kWrite, ours(), 4, big.data()), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(5), eRC_Success);
    EXPECT_EQ(m_handler.completions.back(), (Completion{kWrite, false, kFailedBytes}));
}

TEST_F(TaskManager, StartingIORefusesWithoutChangingWhatIsPending)
{
    char first = 0;
    char second = 0;
    struct Case
    {
        ZVIOCompletionHandlerIf::TaskType type;
        int socket;
        unsigned long expected;
    };
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), 1, &first), eRC_Success);
    ASSERT_EQ(m_manager.StartIO(kWrite, ours(), 1, &first), eRC_Success);
    for (Case const& c :
         {Case{kRead, ours(), eRC_IO_ReadAlreadyInProgress}, Case{kWrite, ours(), eRC_IO_WriteAlreadyInProgress},
          Case{kRead, peer(), eRC_IO_HandleNotRegistered}, Case{kWrite, peer(), eRC_IO_HandleNotRegistered}})
        EXPECT_EQ(m_manager.StartIO(c.type, c.socket, 1, &second), c.expected) << c.type << " on " << c.socket;
    ASSERT_EQ(::write(peer(), "r", 1), 1);
    EXPECT_EQ(m_manager.DoPendingIO(5), eRC_Success);
    EXPECT_EQ(first, 'r');
    EXPECT_EQ(second, 0);
    char sent = 0;
    EXPECT_EQ(::read(peer(), &sent, 1), 1);
    EXPECT_EQ(sent, 'r');
}

// The limit counts registrations, whatever their numbers: the 1025th is
// refused, and one more fits once another has gone.
TEST(TaskManagerTable, Registers1024HandlesAndRefusesTheNext)
{
    ZVIOTaskManager_Sync manager;
    RecordingHandler handler;
    for (int socket = 0; socket < 1024; ++socket)
        ASSERT_EQ(manager.RegisterForIOCompletion(socket + 3000, &handler), eRC_Success);
    EXPECT_EQ(manager.RegisterForIOCompletion(5000, &handler), eRC_Fail);
    EXPECT_EQ(manager.RegisterForIOCompletion(3000, &handler), eRC_IO_HandleAlreadyRegistered);
    manager.HandleClosed(3000);
    EXPECT_EQ(manager.RegisterForIOCompletion(5000, &handler), eRC_Success);
}

// Out-of-band data puts the socket in the exception set: the read and the
// write pending on it both fail, the read first.
TEST(TaskManagerTcp, AnExceptionFailsThePendingReadThenTheWrite)
{
    zvtest::LoopbackListener listener;
    ZVSocketConnector client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port(), false, 5, nullptr, 0, true), eRC_Success);
    ZVScopedFd const server = listener.accept();
    ASSERT_EQ(::send(server.get(), "!", 1, MSG_OOB), 1);
    pollfd urgent{client.GetConnectedSocket(), POLLPRI, 0};
    ASSERT_EQ(::poll(&urgent, 1, 2000), 1);

    ZVIOTaskManager_Sync manager;
    RecordingHandler handler;
    ASSERT_EQ(manager.RegisterForIOCompletion(client.GetConnectedSocket(), &handler), eRC_Success);
    char buffer[4];
    ASSERT_EQ(manager.StartIO(kWrite, client.GetConnectedSocket(), 1, buffer), eRC_Success);
    ASSERT_EQ(manager.StartIO(kRead, client.GetConnectedSocket(), sizeof buffer, buffer), eRC_Success);
    EXPECT_EQ(manager.DoPendingIO(2), eRC_Success);
    EXPECT_EQ(handler.completions, (std::vector<Completion>{{kRead, false, 0}, {kWrite, false, 0}}));
}

// A process with many files open: a socket numbered above 1024 is served.
TEST(TaskManagerHighDescriptor, ServesASocketAbove1024)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 2100)
        GTEST_SKIP() << "the hard limit on open files is " << saved.rlim_max;
    rlimit raised = saved;
    raised.rlim_cur = 2100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    ZVFdPair pair = socketPair();
    ZVScopedFd high(::dup2(pair.first.get(), 2050));
    ASSERT_EQ(high.get(), 2050);

    ZVIOTaskManager_Sync manager;
    RecordingHandler handler;
    ASSERT_EQ(manager.RegisterForIOCompletion(high.get(), &handler), eRC_Success);
    char in[4] = {};
    char out[] = "up";
    ASSERT_EQ(::write(pair.second.get(), "hi", 2), 2);
    ASSERT_EQ(manager.StartIO(kRead, high.get(), sizeof in, in), eRC_Success);
    ASSERT_EQ(manager.StartIO(kWrite, high.get(), 2, out), eRC_Success);
    EXPECT_EQ(manager.DoPendingIO(2), eRC_Success);
    EXPECT_EQ(handler.completions, (std::vector<Completion>{{kRead, true, 2}, {kWrite, true, 2}}));
    EXPECT_STREQ(in, "hi");
    high.reset();
    pair = {};
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// A completion may drop another socket's entry during the pass: that
// socket's ready read is then never completed, and nothing is touched twice.
TEST(TaskManagerPass, ACompletionMayRemoveAnotherEntry)
{
    ZVFdPair lower = socketPair();
    ZVFdPair higher = socketPair();
    ZVIOTaskManager_Sync manager;
    RecordingHandler first;
    RecordingHandler second;
    int const a = std::min(lower.first.get(), higher.first.get());
    int const b = std::max(lower.first.get(), higher.first.get());
    ASSERT_EQ(manager.RegisterForIOCompletion(a, &first), eRC_Success);
    ASSERT_EQ(manager.RegisterForIOCompletion(b, &second), eRC_Success);
    first.onComplete = [&](Completion const&) { manager.HandleClosed(b); };
    char bufferA = 0;
    char bufferB = 0;
    ASSERT_EQ(::write(lower.second.get(), "1", 1), 1);
    ASSERT_EQ(::write(higher.second.get(), "2", 1), 1);
    ASSERT_EQ(manager.StartIO(kRead, a, 1, &bufferA), eRC_Success);
    ASSERT_EQ(manager.StartIO(kRead, b, 1, &bufferB), eRC_Success);
    EXPECT_EQ(manager.DoPendingIO(2), eRC_Success);
    EXPECT_EQ(first.completions, (std::vector<Completion>{{kRead, true, 1}}));
    EXPECT_TRUE(second.completions.empty());
    EXPECT_EQ(bufferB, 0);
}

TEST(TaskQueue, RunsTasksInOrderAndCancelsEveryOccurrence)
{
    ZVIOTaskManager_Sync manager;
    std::vector<std::string> log;
    LoggingTask a(log, "a");
    LoggingTask b(log, "b");
    LoggingTask c(log, "c");
    LoggingTask queuer(log, "queuer");
    queuer.then = [&] { manager.ScheduleTask(&c); };
    for (ZVTaskIf* task : std::initializer_list<ZVTaskIf*>{&a, &b, &a, &queuer, &a})
        EXPECT_EQ(manager.ScheduleTask(task), eRC_Success);
    manager.CancelUserTask(&b);
    EXPECT_TRUE(manager.IOIsPending());
    EXPECT_EQ(manager.DoPendingIO(0), eRC_Success);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "queuer", "a", "c"}));

    log.clear();
    manager.ScheduleTask(&a);
    manager.ScheduleTask(&b);
    manager.ScheduleTask(&a);
    manager.CancelUserTask(&a);
    EXPECT_EQ(manager.DoPendingIO(0), eRC_Success);
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

// Three tasks queued by the failed read of a time-out: the oldest runs
// before 13 comes back, the other two first thing in the next call.
TEST_F(TaskManager, TasksQueuedAtATimeOutRunOneNowTheRestNextCall)
{
    std::vector<std::string> log;
    LoggingTask one(log, "one");
    LoggingTask two(log, "two");
    LoggingTask three(log, "three");
    m_handler.onComplete = [&](Completion const&) {
        log.emplace_back("completion");
        for (ZVTaskIf* task : std::initializer_list<ZVTaskIf*>{&one, &two, &three})
            m_manager.ScheduleTask(task);
    };
    char buffer = 0;
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), 1, &buffer), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Timeout);
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "one"}));
    EXPECT_TRUE(m_manager.IOIsPending());
    EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Success);
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "one", "two", "three"}));
}

// Where stop signals are watched, one that came before the wait or comes
// during it fails the pending read at once instead of after the minute of
// its time-out; once the mark is dropped, waits run their time again.
TEST_F(TaskManager, AWatchedStopSignalFailsThePendingReadAtOnce)
{
    ASSERT_TRUE(zvSignalWakeOpen());
    zvIOWaitWatchStopSignal(true);
    for (bool const duringTheWait : {false, true}) {
        m_handler.completions.clear();
        if (!duringTheWait)
            zvSignalWakeNotify();
        std::thread signaller([duringTheWait] {
            if (duringTheWait) {
                std::this_thread::sleep_for(100ms);
                zvSignalWakeNotify();
            }
        });
        char buffer[8];
        ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
        auto const start = Clock::now();
        EXPECT_EQ(m_manager.DoPendingIO(60), eRC_Success) << duringTheWait;
        EXPECT_LT(Clock::now() - start, 10s) << duringTheWait;
        signaller.join();
        EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{kRead, false, 0}})) << duringTheWait;
        EXPECT_FALSE(m_manager.IOIsPending());
        zvSignalWakeClear();
    }

    char buffer[8];
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Timeout);
    zvIOWaitWatchStopSignal(false);
}

// Unwatched, as in a backend that still ends its upload after a cancel,
// the mark leaves the wait alone.
TEST_F(TaskManager, AnUnwatchedStopSignalLeavesTheWaitItsTime)
{
    ASSERT_TRUE(zvSignalWakeOpen());
    zvSignalWakeNotify();
    ASSERT_EQ(::write(peer(), "x", 1), 1);
    char buffer[8];
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Success);
    zvSignalWakeClear();
    EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{kRead, true, 1}}));
}

} // namespace
