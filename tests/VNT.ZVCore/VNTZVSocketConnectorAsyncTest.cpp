/*
 * Tests the asynchronous connect of ZVSocketConnector against a loopback listener. AsyncConnect
 * hands the socket of a started connect to a ZVConnectAsyncWaitIf through StartConnectWait. When
 * that wait object calls NotifyConnectWaitComplete with an error code, the connector either keeps
 * the socket as its connection or closes it, and then calls the AsyncConnectNotifyIf target.
 * ManualWaiter lets each test choose when a wait settles or is cancelled. ThreadWaiter settles
 * each wait on a thread of its own. Outcomes records every completion the connector delivers.
 */
#include "VNTZVSocketConnector.h"

#include "LoopbackListener.h"
#include "VNTResultCodes.h"
#include "ZVConnect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace VNTZVCore;
using zvtest::LoopbackListener;

// True only when F_GETFD fails with EBADF, that is, when no open descriptor has this number. It
// checks that the connector closed a socket it had handed to the waiter.
bool isClosed(int fd)
{
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Waits for connects when told to, as a wait object would on its own
// thread, and reports a cancel at once. With reportAtOnce it waits inside
// StartConnectWait and reports before returning.
class ManualWaiter final : public ZVConnectAsyncWaitIf
{
public:
    // A refused wait returns eRC_Fail without recording the descriptor, so no report can follow.
    // With reportAtOnce, settle runs inside this call, and the connector gets its notification
    // before AsyncConnect returns.
    unsigned long StartConnectWait(int fd, ZVConnectAsyncWaitNotifyIf* notify) override
    {
        if (refuse)
            return eRC_Fail;
        started.push_back(fd);
        m_waits[fd] = notify;
        if (reportAtOnce)
            settle(fd);
        return eRC_Success;
    }
    // Records the cancel and reports ECANCELED. report ignores a descriptor that is no longer
    // waiting, so a cancel after a settle sends no second notification.
    void CancelConnectWait(int fd) override
    {
        cancelled.push_back(fd);
        report(fd, ECANCELED);
    }
    // Each settle removes its entry through report, so the loop ends once every wait has been
    // reported. Each step may block for up to 2 s in zvAwaitConnect.
    void settleAll()
    {
        while (!m_waits.empty())
            settle(m_waits.begin()->first);
    }
    std::size_t waiting() const { return m_waits.size(); }

    bool refuse = false;
    bool reportAtOnce = false;
    std::vector<int> started;
    std::vector<int> cancelled;

private:
    // zvAwaitConnect waits up to 2 s for the connect on fd to finish and sets error: 0 when it
    // connected, for example ECONNREFUSED when the port is closed.
    void settle(int fd)
    {
        int error = 0;
        zvAwaitConnect(fd, 2s, error);
        report(fd, error);
    }
    // The entry is erased before the notification, so the connector already counts this descriptor
    // as settled when it handles the result.
    void report(int fd, int error)
    {
        auto const found = m_waits.find(fd);
        if (found == m_waits.end())
            return;
        ZVConnectAsyncWaitNotifyIf* const notify = found->second;
        m_waits.erase(found);
        notify->NotifyConnectWaitComplete(fd, error);
    }

    std::map<int, ZVConnectAsyncWaitNotifyIf*> m_waits;
};

// Watches each connect on a thread of its own, as a real wait object would.
class ThreadWaiter final : public ZVConnectAsyncWaitIf
{
public:
    // Joining every watcher means each notification has been delivered once the waiter is
    // destroyed; the last test checks outcomes only after this.
    ~ThreadWaiter() override
    {
        for (std::thread& watcher : m_watchers)
            watcher.join();
    }
    unsigned long StartConnectWait(int fd, ZVConnectAsyncWaitNotifyIf* notify) override
    {
        // fd and notify are captured by value, so the thread calls the connector's notifier from
        // outside the test thread.
        m_watchers.emplace_back([fd, notify] {
            int error = 0;
            zvAwaitConnect(fd, 2s, error);
            notify->NotifyConnectWaitComplete(fd, error);
        });
        return eRC_Success;
    }
    // Nothing to cancel: every watcher thread always reports.
    void CancelConnectWait(int) override {}

private:
    std::vector<std::thread> m_watchers;
};

// Records, for each completion, which connector sent it, its error code, whether the connector was
// connected at that moment, and the calling thread.
class Outcomes final : public ZVSocketConnector::AsyncConnectNotifyIf
{
public:
    void AsyncConnectComplete(ZVSocketConnector* from, int error) override
    {
        connectors.push_back(from);
        errors.push_back(error);
        connected = from->IsConnected();
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<ZVSocketConnector*> connectors;
    std::vector<int> errors;
    std::vector<std::thread::id> threads;
    bool connected = false;
};

unsigned long asyncConnect(ZVSocketConnector& connector, char const* host, int port, ZVConnectAsyncWaitIf& waiter,
                           Outcomes& outcomes)
{
    return connector.AsyncConnect(host, static_cast<unsigned short>(port), &waiter, &outcomes, nullptr, 0);
}

// Nothing completes until the waiter reports. The connection then keeps the very descriptor the
// waiter was given, still non-blocking, and is named host:port.
TEST(VntSocketConnectorAsync, TheWaitersReportDecidesAndTheConnectorTakesTheSocket)
{
    LoopbackListener listener;
    ManualWaiter waiter;
    Outcomes outcomes;
    ZVSocketConnector connector(nullptr);
    ASSERT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Success);
    EXPECT_EQ(waiter.waiting(), 1U);
    EXPECT_FALSE(connector.IsConnected());
    EXPECT_TRUE(outcomes.errors.empty());
    waiter.settleAll();
    EXPECT_EQ(outcomes.errors, std::vector<int>{0});
    EXPECT_EQ(outcomes.connectors, std::vector<ZVSocketConnector*>{&connector});
    EXPECT_TRUE(outcomes.connected);
    EXPECT_EQ(connector.GetConnectedSocket(), waiter.started.at(0));
    EXPECT_EQ(std::string(connector.GetConnectionName()), "127.0.0.1:" + std::to_string(listener.port()));
    EXPECT_NE(::fcntl(connector.GetConnectedSocket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(listener.accept());
}

// A second connect would lose the pending one or the open socket.
TEST(VntSocketConnectorAsync, ASecondConnectIsRefusedWhilePendingOrConnected)
{
    LoopbackListener listener;
    ManualWaiter waiter;
    Outcomes outcomes;
    ZVSocketConnector connector(nullptr);
    ASSERT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Success);
    // While the first connect is pending, the second one fails without starting another wait.
    EXPECT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Fail);
    EXPECT_EQ(waiter.started.size(), 1U);
    waiter.settleAll();
    ASSERT_TRUE(connector.IsConnected());
    int const socket = connector.GetConnectedSocket();
    EXPECT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Fail);
    EXPECT_EQ(connector.GetConnectedSocket(), socket);
    EXPECT_EQ(outcomes.errors, std::vector<int>{0});
    // Only after Disconnect does the connector accept a new connect.
    connector.Disconnect();
    EXPECT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Success);
    waiter.settleAll();
    EXPECT_EQ(outcomes.errors, (std::vector<int>{0, 0}));
}

// A listener with a backlog of 0 that never accepts holds one connection;
// the next connect stays pending until it is cancelled.
TEST(VntSocketConnectorAsync, ACancelEndsThePendingConnectWithTheWaitersErrorAndClosesItsSocket)
{
    // The queued connector takes the only slot in the backlog, so the next connect cannot finish
    // on its own.
    LoopbackListener full(0, 0);
    ZVSocketConnector queued(nullptr);
    ASSERT_EQ(queued.Connect("127.0.0.1", static_cast<unsigned short>(full.port()), 5, nullptr, 0), eRC_Success);
    ManualWaiter waiter;
    Outcomes outcomes;
    ZVSocketConnector connector(nullptr);
    ASSERT_EQ(asyncConnect(connector, "127.0.0.1", full.port(), waiter, outcomes), eRC_Success);
    // The cancel passes the pending descriptor to the waiter, the completion carries the waiter's
    // ECANCELED, and that socket is closed. A second cancel reaches neither the waiter nor the
    // target.
    connector.CancelAsyncConnect();
    EXPECT_EQ(waiter.cancelled, waiter.started);
    EXPECT_EQ(outcomes.errors, std::vector<int>{ECANCELED});
    EXPECT_FALSE(connector.IsConnected());
    EXPECT_TRUE(isClosed(waiter.started.at(0)));
    connector.CancelAsyncConnect();
    EXPECT_EQ(waiter.cancelled.size(), 1U);
    EXPECT_EQ(outcomes.errors.size(), 1U);
}

// A name that does not resolve fails with eRC_ResolveFailed before any wait starts. A refused wait
// fails the start with eRC_Fail. A refused connection starts fine and reports ECONNREFUSED later.
// In every case no socket is left open and the same connector can connect again.
TEST(VntSocketConnectorAsync, FailuresEndWithTheirCodeOrTheConnectsError)
{
    LoopbackListener listener;
    int closed = 0;
    // closed is set to a port where a connect is refused, as the third case expects ECONNREFUSED.
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    struct Case
    {
        char const* what;
        char const* host;
        int port;
        bool refuseWaits;
        unsigned long started;
        std::vector<int> reported;
    };
    Case const cases[] = {
        {.what = "no such host",
         .host = "no-such-host.invalid",
         .port = listener.port(),
         .refuseWaits = false,
         .started = eRC_ResolveFailed,
         .reported = {}},
        {.what = "waits refused",
         .host = "127.0.0.1",
         .port = listener.port(),
         .refuseWaits = true,
         .started = eRC_Fail,
         .reported = {}},
        {.what = "connect refused",
         .host = "127.0.0.1",
         .port = closed,
         .refuseWaits = false,
         .started = eRC_Success,
         .reported = {ECONNREFUSED}},
    };
    for (Case const& c : cases) {
        ManualWaiter waiter;
        waiter.refuse = c.refuseWaits;
        Outcomes outcomes;
        ZVSocketConnector connector(nullptr);
        EXPECT_EQ(asyncConnect(connector, c.host, c.port, waiter, outcomes), c.started) << c.what;
        waiter.settleAll();
        EXPECT_EQ(outcomes.errors, c.reported) << c.what;
        EXPECT_FALSE(connector.IsConnected()) << c.what;
        for (int const fd : waiter.started)
            EXPECT_TRUE(isClosed(fd)) << c.what;
        // A failed start leaves nothing pending: the connector starts again.
        waiter.refuse = false;
        EXPECT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Success) << c.what;
        waiter.settleAll();
        EXPECT_TRUE(connector.IsConnected()) << c.what;
    }
}

// The completion reaches the target once, from the thread that reported
// the wait, also when that is inside StartConnectWait on the caller's own.
TEST(VntSocketConnectorAsync, TheCompletionComesOnceFromTheReportingThread)
{
    // With reportAtOnce, the completion arrives on the test's own thread before AsyncConnect
    // returns.
    LoopbackListener listener;
    {
        ManualWaiter waiter;
        waiter.reportAtOnce = true;
        Outcomes outcomes;
        ZVSocketConnector connector(nullptr);
        EXPECT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Success);
        EXPECT_EQ(outcomes.errors, std::vector<int>{0});
        EXPECT_EQ(outcomes.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
        EXPECT_TRUE(connector.IsConnected());
    }
    Outcomes outcomes;
    ZVSocketConnector connector(nullptr);
    {
        ThreadWaiter waiter;
        ASSERT_EQ(asyncConnect(connector, "127.0.0.1", listener.port(), waiter, outcomes), eRC_Success);
    }
    EXPECT_EQ(outcomes.errors, std::vector<int>{0});
    ASSERT_EQ(outcomes.threads.size(), 1U);
    EXPECT_NE(outcomes.threads.at(0), std::this_thread::get_id());
    EXPECT_TRUE(connector.IsConnected());
}

} // namespace
