/*
 * Tests the connector's asynchronous connect against a waiter that the test drives by hand.
 * ManualWaiter keeps each socket's notify target when a wait starts, and later either awaits the
 * real connect and reports its error, or reports ECANCELED when the wait is cancelled. Each report
 * removes the socket's entry before notifying, so any socket is reported at most once. Outcomes
 * records every error the connector passes on and whether the connector was connected at that
 * moment. The cases cover success, a second connect while one is pending, a cancel, a refused host
 * or wait, and a report made from inside StartConnectWait.
 */
#include "ZVSocketConnector.h"

#include "LoopbackListener.h"
#include "ZVConnect.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvtest::LoopbackListener;

// Waits for connects when told to, as a real waiter would on its own
// thread, and reports a cancel at once.
class ManualWaiter final : public ZVConnectAsyncWaitIf
{
public:
    // A refused wait is never recorded, so nothing is ever reported for that socket; with
    // reportAtOnce the connector hears the outcome before this call returns.
    unsigned long StartConnectWait(int socket, ZVConnectAsyncWaitNotifyIf* notify) override
    {
        if (refuse)
            return eRC_Fail;
        // One entry per socket: a second wait on the same socket replaces its notify target.
        m_waits[socket] = notify;
        if (reportAtOnce)
            settleAll();
        return eRC_Success;
    }
    void CancelConnectWait(int socket) override
    {
        cancelled.push_back(socket);
        // Reports only if the socket is still waiting; after an earlier report the cancel is just
        // recorded.
        report(socket, ECANCELED);
    }
    void settleAll()
    {
        // Each report erases its entry, so the loop ends; a wait started from a notify adds an
        // entry that this loop settles too.
        while (!m_waits.empty()) {
            int const socket = m_waits.begin()->first;
            int error = 0;
            // error starts at 0 and carries whatever the wait of up to 2 s leaves in it; 0 is what
            // the tests expect for a connect that succeeded.
            zvAwaitConnect(socket, 2s, error);
            report(socket, error);
        }
    }
    std::size_t waiting() const { return m_waits.size(); }

    bool refuse = false;
    bool reportAtOnce = false; // from inside StartConnectWait
    std::vector<int> cancelled;

private:
    void report(int socket, int error)
    {
        auto const found = m_waits.find(socket);
        if (found == m_waits.end())
            return;
        ZVConnectAsyncWaitNotifyIf* const notify = found->second;
        // Erasing before notifying means a callback that cancels this socket finds no entry and
        // reports nothing twice.
        m_waits.erase(found);
        notify->NotifyConnectWaitComplete(socket, error);
    }

    std::map<int, ZVConnectAsyncWaitNotifyIf*> m_waits;
};

class Outcomes final : public ZVSocketConnector::AsyncConnectNotifyIf
{
public:
    void AsyncConnectComplete(ZVSocketConnector* connector, int error) override
    {
        errors.push_back(error);
        // Read inside the callback, so it shows whether the connector held the socket when told.
        connected = connector->IsConnected();
    }
    std::vector<int> errors;
    bool connected = false;
};

TEST(SocketConnectorAsync, TheWaiterReportsTheConnectAndTheConnectorTakesTheSocket)
{
    LoopbackListener listener;
    ManualWaiter waiter;
    Outcomes outcomes;
    ZVSocketConnector connector;
    ASSERT_EQ(connector.AsyncConnect("127.0.0.1", static_cast<unsigned short>(listener.port()), &waiter, &outcomes,
                                     true, nullptr, 0, true),
              eRC_Success);
    EXPECT_EQ(waiter.waiting(), 1U);
    EXPECT_FALSE(connector.IsConnected());
    // Refused while the first connect is pending; port 1 is never tried.
    EXPECT_EQ(connector.AsyncConnect("127.0.0.1", 1, &waiter, &outcomes, false, nullptr, 0, true), eRC_Fail);
    waiter.settleAll();
    EXPECT_EQ(outcomes.errors, std::vector<int>{0});
    EXPECT_TRUE(outcomes.connected);
    EXPECT_EQ(connector.GetConnectionName(), "127.0.0.1:" + std::to_string(listener.port()));
    // The socket taken from an asynchronous connect stays non-blocking.
    EXPECT_NE(::fcntl(connector.GetConnectedSocket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(listener.accept());
}

TEST(SocketConnectorAsync, ACancelEndsThePendingConnectWithTheWaitersError)
{
    // With one connection already queued here, the connect below stays pending until cancelled.
    LoopbackListener full(0, 0);
    ZVSocketConnector queued;
    ASSERT_EQ(queued.Connect("127.0.0.1", static_cast<unsigned short>(full.port()), false, 5, nullptr, 0, true),
              eRC_Success);
    ManualWaiter waiter;
    Outcomes outcomes;
    ZVSocketConnector connector;
    ASSERT_EQ(connector.AsyncConnect("127.0.0.1", static_cast<unsigned short>(full.port()), &waiter, &outcomes, false,
                                     nullptr, 0, true),
              eRC_Success);
    connector.CancelAsyncConnect();
    EXPECT_EQ(waiter.cancelled.size(), 1U);
    EXPECT_EQ(outcomes.errors, std::vector<int>{ECANCELED});
    EXPECT_FALSE(connector.IsConnected());
    // A second cancel finds nothing pending, so no second error is reported.
    connector.CancelAsyncConnect();
    EXPECT_EQ(outcomes.errors.size(), 1U);
}

TEST(SocketConnectorAsync, NothingStartsWhenTheHostOrEveryWaitIsRefused)
{
    LoopbackListener listener;
    struct Case
    {
        char const* what;
        char const* host;
        bool refuseWaits;
        unsigned long expected;
    };
    for (Case const& c :
         {Case{"no such host", "", false, eRC_ResolveFailed}, Case{"waits refused", "127.0.0.1", true, eRC_Fail}}) {
        ManualWaiter waiter;
        waiter.refuse = c.refuseWaits;
        Outcomes outcomes;
        ZVSocketConnector connector;
        EXPECT_EQ(connector.AsyncConnect(c.host, static_cast<unsigned short>(listener.port()), &waiter, &outcomes,
                                         false, nullptr, 0, true),
                  c.expected)
            << c.what;
        EXPECT_TRUE(outcomes.errors.empty()) << c.what;
        // The same connector then connects normally, so the failed attempt left nothing pending.
        waiter.refuse = false;
        EXPECT_EQ(connector.AsyncConnect("127.0.0.1", static_cast<unsigned short>(listener.port()), &waiter, &outcomes,
                                         false, nullptr, 0, true),
                  eRC_Success)
            << c.what;
        waiter.settleAll();
        EXPECT_EQ(outcomes.errors, std::vector<int>{0}) << c.what;
    }
}

// The start has counted the wait before the report can end the connect,
// so the connect is started, and ended, once.
TEST(SocketConnectorAsync, AWaiterMayReportFromInsideStartConnectWait)
{
    LoopbackListener listener;
    ManualWaiter waiter;
    waiter.reportAtOnce = true;
    Outcomes outcomes;
    ZVSocketConnector connector;
    EXPECT_EQ(connector.AsyncConnect("127.0.0.1", static_cast<unsigned short>(listener.port()), &waiter, &outcomes,
                                     false, nullptr, 0, true),
              eRC_Success);
    // The outcome is already recorded when AsyncConnect returns.
    EXPECT_EQ(outcomes.errors, std::vector<int>{0});
    EXPECT_TRUE(connector.IsConnected());
    EXPECT_TRUE(listener.accept());
}

} // namespace
