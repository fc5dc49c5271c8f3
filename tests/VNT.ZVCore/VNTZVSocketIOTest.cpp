/*
 * Drives a socket I/O object over one end of a Unix stream socket pair, with a synchronous task
 * manager that runs queued work only when DoPendingIO is called. Each test attaches the object to
 * the pair's first descriptor and to the manager, registers a handler, and then starts a read or a
 * shutdown. It then pumps the manager, so completions and shutdown reports arrive during the pump
 * and not inside the start call.
 */
#include "VNTZVSocketIO.h"

#include "VNTIOTestKit.h"
#include "VNTResultCodes.h"
#include "VNTZVIOTaskManager_Sync.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace VNTZVCore;
using VNT::Cancellation::Token;
using vnttest::Completion;
using vnttest::RecordingHandler;

class ShutdownRecorder final : public ZVUsageReferenceIf
{
public:
    // Setting allowed to false makes the object refuse the reference, so a test can check that no
    // shutdown is queued; each release is counted.
    bool AddUsageReference() override { return allowed; }
    void ReleaseUsageReference() override { ++released; }
    bool allowed = true;
    int released = 0;
};

class VntSocketIO : public ::testing::Test
{
protected:
    VntSocketIO() { EXPECT_TRUE(zvMakeSocketPair(m_pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC)); }
    ZVIOTaskManager_Sync m_manager{nullptr};
    ZVFdPair m_pair;
    // Declared after the manager and the pair, so it is destroyed before the descriptor and the
    // manager it was attached to.
    ZVSocketIO m_io;
    RecordingHandler m_handler;
};

TEST_F(VntSocketIO, NeedsAnAttachmentAndAHandlerBeforeItStartsAnything)
{
    char byte = 0;
    EXPECT_EQ(m_io.RegisterIOCompletionHandler(&m_handler), eRC_NotInitialized);
    ASSERT_EQ(m_io.Attach(m_pair.first.get(), &m_manager, &m_manager, nullptr), eRC_Success);
    // Attached but with no handler registered, a read is refused and nothing is queued.
    EXPECT_EQ(m_io.StartRead(1, &byte), eRC_NotInitialized);
    EXPECT_FALSE(m_manager.IOIsPending());
    EXPECT_EQ(m_io.Attach(m_pair.first.get(), &m_manager, &m_manager, nullptr), eRC_Success);
}

// The idle clock stands still while the handler runs.
TEST_F(VntSocketIO, PassesCompletionsUpAndIsNotIdleInsideOne)
{
    ASSERT_EQ(m_io.Attach(m_pair.first.get(), &m_manager, &m_manager, nullptr), eRC_Success);
    ASSERT_EQ(m_io.RegisterIOCompletionHandler(&m_handler), eRC_Success);
    long idleInside = -1;
    m_handler.onComplete = [&](Completion const&) { idleInside = m_io.GetIdleTimeInSeconds(); };
    char buffer[4] = {};
    // The bytes are written before the read starts, so the first pump can complete it; the
    // buffer's fourth byte stays zero and ends the string for STREQ.
    ASSERT_EQ(::write(m_pair.second.get(), "abc", 3), 3);
    ASSERT_EQ(m_io.StartRead(sizeof buffer, buffer), eRC_Success);
    EXPECT_EQ(m_manager.DoPendingIO(2, Token::none()), eRC_Success);
    EXPECT_EQ(m_handler.completions, (std::vector<Completion>{{ZVIOCompletionHandlerIf::eRead, true, 3}}));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(idleInside, 0);
}

TEST_F(VntSocketIO, AShutdownIsReportedFromATaskUnlessTheUsageReferenceRefuses)
{
    ShutdownRecorder usage;
    int shutdowns = 0;
    class Handler final : public ZVIOCompletionHandlerIf
    {
    public:
        explicit Handler(int& count) : m_count(count) {}
        void CompleteTask(TaskType, bool, unsigned long) override {}
        void AbortTask(TaskType) override {}
        void ShutdownComplete() override { ++m_count; }

    private:
        int& m_count;
    } handler(shutdowns);
    ASSERT_EQ(m_io.Attach(m_pair.first.get(), &m_manager, &m_manager, &usage), eRC_Success);
    ASSERT_EQ(m_io.RegisterIOCompletionHandler(&handler), eRC_Success);
    EXPECT_EQ(m_io.StartShutdown(), eRC_Success);
    // The shutdown is only queued here; the handler hears of it in the pump.
    EXPECT_EQ(shutdowns, 0);
    EXPECT_EQ(m_manager.DoPendingIO(1, Token::none()), eRC_Success);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(usage.released, 1);
    usage.allowed = false;
    // With the reference refused, the call still reports success, but no task is queued.
    EXPECT_EQ(m_io.StartShutdown(), eRC_Success);
    EXPECT_FALSE(m_manager.IOIsPending());
}

} // namespace
