/*
 * Tests the synchronous I/O task manager over a UNIX socket pair: the fixture registers one end
 * with a recording handler, starts reads or writes on it, and drives them with DoPendingIO, which
 * takes an idle limit in seconds and a cancellation token. Completions are recorded as type,
 * success and byte count, and a handler may start more I/O or schedule tasks while it runs. The
 * tests cover the idle time-out, cancellation during steady traffic and during silence, a wait
 * broken by a signal, the refusal codes, the registration limit and a descriptor above 1024.
 */
#include "VNTZVIOTaskManager_Sync.h"

#include "VNTIOTestKit.h"
#include "VNTResultCodes.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace VNTZVCore;
using Clock = std::chrono::steady_clock;
using VNT::Cancellation::Token;
using VNT::Cancellation::TokenSource;
using vnttest::Completion;
using vnttest::CountingTask;
using vnttest::RecordingHandler;
constexpr auto kRead = ZVIOCompletionHandlerIf::eRead;
constexpr auto kWrite = ZVIOCompletionHandlerIf::eWrite;

class VntTaskManager : public ::testing::Test
{
protected:
    // Created in the constructor, so SetUp can register our end; SOCK_CLOEXEC keeps it out of
    // child processes.
    VntTaskManager() { EXPECT_TRUE(zvMakeSocketPair(m_pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC)); }
    void SetUp() override { ASSERT_EQ(m_manager.RegisterForIOCompletion(ours(), &m_handler), eRC_Success); }
    int ours() const { return m_pair.first.get(); }
    int peer() const { return m_pair.second.get(); }

    ZVIOTaskManager_Sync m_manager{nullptr};
    RecordingHandler m_handler;
    ZVFdPair m_pair;
};

TEST_F(VntTaskManager, ReturnsAtOnceWithNothingPendingAndRunsQueuedTasks)
{
    auto const start = Clock::now();
    // With nothing pending the call returns at once; the task scheduled twice runs twice, so the
    // queue keeps repeats.
    EXPECT_EQ(m_manager.DoPendingIO(0, Token::none()), eRC_Success);
    CountingTask task;
    m_manager.ScheduleTask(&task);
    m_manager.ScheduleTask(&task);
    EXPECT_EQ(m_manager.DoPendingIO(0, Token::none()), eRC_Success);
    EXPECT_LT(Clock::now() - start, 200ms);
    EXPECT_EQ(task.runs, 2);
    m_manager.ScheduleTask(&task);
    m_manager.ScheduleTask(&task);
    // With only tasks scheduled and then cancelled, no I/O counts as pending.
    m_manager.CancelUserTask(&task);
    EXPECT_FALSE(m_manager.IOIsPending());
}

// The completions of the time-out queue a task, which runs before DoPendingIO returns.
TEST_F(VntTaskManager, ASilentPeerTimesOutAfterTheIdleSecondsAndFailsEveryPendingOperation)
{
    char buffer[8];
    CountingTask task;
    // Each completion schedules a task, and the task must have run before DoPendingIO returns
    // eRC_Timeout.
    m_handler.onComplete = [&](Completion const&) { m_manager.ScheduleTask(&task); };
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    auto const start = Clock::now();
    // With an idle limit of 3 s the call ends between 3 and 4 s, and the pending read fails once
    // with 0 bytes.
    EXPECT_EQ(m_manager.DoPendingIO(3, Token::none()), eRC_Timeout);
    auto const took = Clock::now() - start;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 4s);
    EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{kRead, false, 0}}));
    EXPECT_EQ(task.runs, 1);
}

// The peer writes a byte every 100 ms for up to 5 s, so the loop sees no
// idle tick until then.
TEST_F(VntTaskManager, ACancelEndsASteadyTransferWithinASecond)
{
    std::atomic<bool> stop{false};
    // The writer stops on the flag, at its 5 s deadline or when a write fails.
    std::thread writer([&] {
        auto const until = Clock::now() + 5s;
        while (!stop && Clock::now() < until && ::write(peer(), "x", 1) == 1)
            std::this_thread::sleep_for(100ms);
    });
    char buffer[64];
    // Each successful read starts the next, so a read is always pending while bytes keep arriving.
    m_handler.onComplete = [&](Completion const& done) {
        if (done.success)
            m_manager.StartIO(kRead, ours(), sizeof buffer, buffer);
    };
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    // The one-hour deadline never fires here, so only the explicit cancel ends the wait.
    TokenSource source(std::chrono::hours(1));
    std::thread canceller([&] {
        std::this_thread::sleep_for(1500ms);
        source.cancel();
    });
    auto const start = Clock::now();
    // Bytes arrive every 100 ms, so the 1 s idle limit is never reached; the cancel at 1.5 s ends
    // the loop and is reported as eRC_Timeout.
    EXPECT_EQ(m_manager.DoPendingIO(1, source.getToken()), eRC_Timeout);
    auto const took = Clock::now() - start;
    stop = true;
    canceller.join();
    writer.join();
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 2500ms);
    EXPECT_GT(m_handler.completions.size(), 5U);
    EXPECT_EQ(m_handler.completions.back(), (Completion{kRead, false, 0}));
}

// Nothing arrives and the idle limit is far off: only the cancel ends the
// wait, and it is seen within a quarter second.
TEST_F(VntTaskManager, ACancelEndsASilentWaitWithinAQuarterSecond)
{
    char buffer[8];
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    TokenSource source(std::chrono::hours(1));
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        source.cancel();
    });
    auto const start = Clock::now();
    // The idle limit of 30 s is far off, so the cancel after 300 ms must end the wait under 600
    // ms.
    EXPECT_EQ(m_manager.DoPendingIO(30, source.getToken()), eRC_Timeout);
    auto const took = Clock::now() - start;
    canceller.join();
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 600ms);
    EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{kRead, false, 0}}));
}

// Does nothing; installing it lets SIGUSR1 interrupt the wait instead of ending the process.
extern "C" void ignoreSignal(int) {}

// A signal that interrupts the wait neither fails the pending read nor ends the loop.
TEST_F(VntTaskManager, AnInterruptedWaitIsRepeated)
{
    struct sigaction action
    {
    };
    action.sa_handler = ignoreSignal; // no SA_RESTART: poll(2) fails with EINTR
    struct sigaction saved
    {
    };
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
    char buffer[8] = {};
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), sizeof buffer, buffer), eRC_Success);
    // The signal targets this thread, the one that will be blocked in DoPendingIO.
    pthread_t const waiter = ::pthread_self();
    std::thread other([&] {
        std::this_thread::sleep_for(300ms);
        ::pthread_kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(::write(peer(), "ok", 2), 2);
    });
    // The interrupted wait resumes, and the 2 bytes written at about 600 ms complete the read well
    // inside the 5 s limit.
    EXPECT_EQ(m_manager.DoPendingIO(5, Token::none()), eRC_Success);
    other.join();
    ::sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{kRead, true, 2}}));
    // The buffer was zeroed and holds 8 bytes, so "ok" is followed by a terminating zero.
    EXPECT_STREQ(buffer, "ok");
}

TEST_F(VntTaskManager, StartsAndRegistrationsAreRefusedWithTheirCodes)
{
    char byte = 0;
    ASSERT_EQ(m_manager.StartIO(kRead, ours(), 1, &byte), eRC_Success);
    struct Case
    {
        ZVIOCompletionHandlerIf::TaskType type;
        int fd;
        unsigned long expected;
    };
    // A second read on a busy descriptor, a read on unregistered 9999, then a write beside the
    // pending read (accepted) and a second write (refused).
    for (Case const c : {Case{.type = kRead, .fd = ours(), .expected = eRC_IO_ReadAlreadyInProgress},
                         Case{.type = kRead, .fd = 9999, .expected = eRC_IO_HandleNotRegistered},
                         Case{.type = kWrite, .fd = ours(), .expected = eRC_Success},
                         Case{.type = kWrite, .fd = ours(), .expected = eRC_IO_WriteAlreadyInProgress}})
        EXPECT_EQ(m_manager.StartIO(c.type, c.fd, 1, &byte), c.expected) << c.type << " on " << c.fd;
    EXPECT_EQ(m_manager.RegisterForIOCompletion(ours(), &m_handler), eRC_IO_HandleAlreadyRegistered);
    // Our descriptor plus these 1023 make 1024 registrations; the next registration must fail with
    // eRC_Fail.
    for (int fd = 3000; fd < 3000 + 1023; ++fd)
        ASSERT_EQ(m_manager.RegisterForIOCompletion(fd, &m_handler), eRC_Success);
    EXPECT_EQ(m_manager.RegisterForIOCompletion(5000, &m_handler), eRC_Fail);
}

TEST(VntTaskManagerHighDescriptor, ServesDescriptor1500)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Skips when the hard limit cannot reach 1600, then raises the soft limit so dup2 may place a
    // descriptor at 1500.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 1600)
        GTEST_SKIP() << "the hard limit on open files is " << saved.rlim_max;
    rlimit raised = saved;
    raised.rlim_cur = 1600;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    ZVFdPair pair;
    ASSERT_TRUE(zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    // The copy sits at 1500, above 1024, and shares the socket with pair.first.
    ZVScopedFd high(::dup2(pair.first.get(), 1500));
    ASSERT_EQ(high.get(), 1500);

    ZVIOTaskManager_Sync manager(nullptr);
    RecordingHandler handler;
    ASSERT_EQ(manager.RegisterForIOCompletion(high.get(), &handler), eRC_Success);
    char in[4] = {};
    char out[] = "up";
    ASSERT_EQ(::write(pair.second.get(), "hi", 2), 2);
    ASSERT_EQ(manager.StartIO(kRead, high.get(), sizeof in, in), eRC_Success);
    ASSERT_EQ(manager.StartIO(kWrite, high.get(), 2, out), eRC_Success);
    EXPECT_EQ(manager.DoPendingIO(2, Token::none()), eRC_Success);
    // The read and the write both complete in one call, read first, 2 bytes each.
    EXPECT_EQ(handler.completions, (std::vector<Completion>{{kRead, true, 2}, {kWrite, true, 2}}));
    EXPECT_STREQ(in, "hi");
    // Both descriptors are closed before the old limit comes back.
    high.reset();
    pair = {};
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

} // namespace
