/*
 * Tests ZVSocketIO, which attaches one end of a Unix socket pair to a synchronous I/O task manager
 * and passes the manager's completions up to a RecordingHandler. The fixture writes test data
 * through the other end; each test starts work, pumps the manager with DoPendingIO, and checks
 * what reached the handler. The order the code needs is Attach, then RegisterIOCompletionHandler,
 * then StartRead, StartWrite or StartShutdown. A second object cannot attach a descriptor already
 * in the manager's table; detaching, shutdown and destruction take it out again.
 */
#include "ZVSocketIO.h"

#include "IOTestKit.h"
#include "ZVIOTaskManager_Sync.h"
#include "ZVResultCodes.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using zvtest::Completion;
using zvtest::kRead;
using zvtest::RecordingHandler;

// Usage reference whose answer is fixed at construction; it counts how often it is asked and
// released so a test can check the two are paired.
class Usage final : public ZVUsageReferenceIf
{
public:
    explicit Usage(bool grant) : m_grant(grant) {}
    bool AddUsageReference() override
    {
        ++added;
        return m_grant;
    }
    void ReleaseUsageReference() override { ++released; }
    int added = 0;
    int released = 0;

private:
    bool m_grant;
};

class SocketIO : public ::testing::Test
{
protected:
    // Each test gets a fresh connected pair; ours() is the end under test, peer() the end the test
    // writes into.
    void SetUp() override { ASSERT_TRUE(zvMakeSocketPair(m_pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC)); }
    int ours() const { return m_pair.first.get(); }
    int peer() const { return m_pair.second.get(); }

    ZVFdPair m_pair;
    // The one manager object is passed for both manager arguments of Attach.
    ZVIOTaskManager_Sync m_manager;
    RecordingHandler m_upper;
};

TEST_F(SocketIO, RefusesWorkUntilAttachedWithAHandler)
{
    ZVSocketIO io;
    char buffer = 0;
    // Registering a handler before Attach is refused, and starting work after Attach but without a
    // handler queues nothing.
    EXPECT_EQ(io.RegisterIOCompletionHandler(&m_upper), eRC_NotInitialized);
    ASSERT_EQ(io.Attach(ours(), &m_manager, &m_manager, nullptr), eRC_Success);
    EXPECT_EQ(io.StartRead(1, &buffer), eRC_NotInitialized);
    EXPECT_EQ(io.StartWrite(1, &buffer), eRC_NotInitialized);
    EXPECT_FALSE(m_manager.IOIsPending());
    ZVSocketIO second;
    // The descriptor is already in the manager's table through io, so a second object cannot
    // attach it.
    EXPECT_EQ(second.Attach(ours(), &m_manager, &m_manager, nullptr), eRC_IO_HandleAlreadyRegistered);
}

// Completions reach the upper handler unchanged; while one is handled the
// object counts as busy, not idle.
TEST_F(SocketIO, PassesCompletionsUpAndIsNotIdleWhileHandlingOne)
{
    ZVSocketIO io;
    ASSERT_EQ(io.Attach(ours(), &m_manager, &m_manager, nullptr), eRC_Success);
    ASSERT_EQ(io.RegisterIOCompletionHandler(&m_upper), eRC_Success);
    // Starts at -1 so a handler that never ran is told apart from an idle time of 0.
    long idleInHandler = -1;
    m_upper.onComplete = [&](Completion const&) { idleInHandler = io.GetIdleTimeInSeconds(); };
    // Four zeroed bytes leave room for a terminator, so the three bytes read form a C string for
    // EXPECT_STREQ.
    char buffer[4] = {};
    ASSERT_EQ(::write(peer(), "abc", 3), 3);
    ASSERT_EQ(io.StartRead(sizeof buffer, buffer), eRC_Success);
    // Only one read may be pending at a time.
    EXPECT_EQ(io.StartRead(sizeof buffer, buffer), eRC_IO_ReadAlreadyInProgress);
    EXPECT_EQ(m_manager.DoPendingIO(2), eRC_Success);
    EXPECT_EQ(m_upper.completions, (std::vector<Completion>{{kRead, true, 3}}));
    EXPECT_EQ(idleInHandler, 0);
    EXPECT_STREQ(buffer, "abc");
    io.AbortTask(kRead);
    EXPECT_EQ(m_upper.aborted, (std::vector<ZVIOCompletionHandlerIf::TaskType>{kRead}));
    EXPECT_FALSE(io.ShutdownIfIdleTooLong(60));
    // Any idle time exceeds a negative limit, so the object shuts down and leaves the manager's
    // table, which the next StartRead reports.
    EXPECT_TRUE(io.ShutdownIfIdleTooLong(-1));
    EXPECT_EQ(io.StartRead(sizeof buffer, buffer), eRC_IO_HandleNotRegistered);
}

// The shutdown is answered from the task queue, and only when the usage
// reference (if any) grants it; the socket itself stays open.
TEST_F(SocketIO, ShutdownCompletesFromTheTaskQueueWhenUsageAllows)
{
    struct Case
    {
        bool withUsage;
        bool grant;
        int shutdowns;
        int released;
    };
    // Without a usage reference the shutdown is delivered and nothing is released; a granting
    // reference gives one delivery and one release; a refusing reference gives neither.
    for (Case const& c : {Case{false, false, 1, 0}, Case{true, true, 1, 1}, Case{true, false, 0, 0}}) {
        RecordingHandler upper;
        Usage usage(c.grant);
        ZVSocketIO io;
        ASSERT_EQ(io.Attach(ours(), &m_manager, &m_manager, c.withUsage ? &usage : nullptr), eRC_Success);
        ASSERT_EQ(io.RegisterIOCompletionHandler(&upper), eRC_Success);
        // Nothing arrives before the manager is pumped, so the shutdown is queued rather than
        // answered inside the call.
        io.StartShutdown();
        EXPECT_EQ(upper.shutdowns, 0);
        EXPECT_EQ(m_manager.DoPendingIO(1), eRC_Success);
        EXPECT_EQ(upper.shutdowns, c.shutdowns) << c.withUsage << c.grant;
        EXPECT_EQ(usage.released, c.released) << c.withUsage << c.grant;
    }
    // The write through ours() still succeeds after three shutdowns, so the descriptor was never
    // closed.
    EXPECT_EQ(::write(ours(), "x", 1), 1);
}

// Detaching, re-attaching and destruction each take the socket out of the
// manager's table, so that it may be registered anew.
TEST_F(SocketIO, DetachingForgetsTheSocketAtTheManager)
{
    char buffer = 0;
    {
        ZVSocketIO io;
        ASSERT_EQ(io.Attach(ours(), &m_manager, &m_manager, nullptr), eRC_Success);
        // Attaching the same descriptor twice from one object succeeds, unlike attaching it from a
        // second object.
        ASSERT_EQ(io.Attach(ours(), &m_manager, &m_manager, nullptr), eRC_Success);
        ASSERT_EQ(io.RegisterIOCompletionHandler(&m_upper), eRC_Success);
        ASSERT_EQ(io.StartRead(1, &buffer), eRC_Success);
    }
    // Destroying io with a read still pending removed the descriptor from the table and dropped
    // the read.
    EXPECT_EQ(m_manager.StartIO(kRead, ours(), 1, &buffer), eRC_IO_HandleNotRegistered);
    EXPECT_FALSE(m_manager.IOIsPending());
    ZVSocketIO io;
    ASSERT_EQ(io.Attach(ours(), &m_manager, &m_manager, nullptr), eRC_Success);
    ASSERT_EQ(io.RegisterIOCompletionHandler(&m_upper), eRC_Success);
    io.UnRegisterIOCompletionHandler();
    EXPECT_EQ(io.StartRead(1, &buffer), eRC_NotInitialized);
    // After the handler is unregistered the manager takes a new handler for the descriptor
    // directly, so io's registration is gone although io still exists.
    EXPECT_EQ(m_manager.RegisterForIOCompletion(ours(), &m_upper), eRC_Success);
}

} // namespace
