// The pools and the pooled connection over loopback against the scripted
// HTTP peer, which keeps each connection open and logs when it closes.
#include "VNTZVKumiroSyncConnectionPool.h"
#include "ManualPoolClock.h"
#include "PeerRun.h"
#include "VNTResultCodes.h"
#include "VNTZVKumiroSyncHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// A namespace of its own, not an anonymous one: the suite is one unit, and
// the names this file takes from the second revision must not meet the
// first revision's of the same name in the other files.
namespace vntpooltest {

using namespace VNTZVCore;
using namespace std::chrono_literals;
using zvkumirotest::Peer;

// Every connection answers up to 200 requests and then waits for the client.
std::string const kServeAll = [] {
    // 200 identical exchanges joined with ", "; "otherwise" applies the script to every connection
    // the peer accepts.
    std::string exchanges;
    for (int i = 0; i < 200; ++i)
        exchanges += std::string(i == 0 ? "" : ", ") + R"({"answer": [{"form": "fixed", "body": "ok"}]})";
    return R"({"otherwise": {"exchanges": [)" + exchanges + R"(], "end": "wait"}})";
}();

// Parameters for the peer on loopback with the given policy, mode 1 and an empty certificate by
// default.
ZVKumiroConnectionParameters local(Peer const& peer, int mode = 1, char const* certificate = "")
{
    ZVKumiroConnectionParameters p("127.0.0.1", peer.port());
    p.CertificateValidationPolicy(ZVCertificateValidationPolicy{.mode = mode, .certificate = certificate});
    return p;
}

// A connected connection lent by the pool.
ZVKumiroSyncConnectionIf* connected(ZVKumiroSyncConnectionPoolIf& pool, ZVKumiroConnectionParametersIf const& p)
{
    // Checks with EXPECT only, so the test carries on with whatever pointer the pool returned.
    ZVKumiroSyncConnectionIf* const connection = pool.GetConnection(p);
    EXPECT_NE(connection, nullptr);
    EXPECT_EQ(connection->ConnectIfNecessary(), eRC_Success);
    return connection;
}

class KeyedPool : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(peer.ready()); }

    Peer peer{"http_peer.py", kServeAll};
    // The pool shares this clock, so the test moves time itself instead of waiting.
    std::shared_ptr<zvtest::ManualPoolClock> clock = std::make_shared<zvtest::ManualPoolClock>();
    // Declared after the peer and the clock, so the pool is destroyed before both.
    ZVKumiroSyncConnectionPool pool{nullptr, clock};
};

TEST_F(KeyedPool, LendsAReleasedConnectionAgainForAnEqualKey)
{
    struct Case
    {
        char const* what;
        ZVKumiroConnectionParameters first;
        ZVKumiroConnectionParameters second;
        bool shared;
    } const cases[] = {
        {"same parameters", local(peer), local(peer), true},
        {"mode 1, other certificate text", local(peer, 1, "one"), local(peer, 1, "two"), true},
        {"mode 2, other certificate text", local(peer, 2, "one"), local(peer, 2, "two"), false},
    };
    // Mode 1 ignores the certificate text, so the released connection comes back still connected;
    // in mode 2 other text is another key and yields a new connection that is not yet connected.
    for (auto const& c : cases) {
        ZVKumiroSyncConnectionIf* const lent = connected(pool, c.first);
        ASSERT_EQ(pool.ReleaseConnection(lent), eRC_Success);
        ZVKumiroSyncConnectionIf* const again = pool.GetConnection(c.second);
        EXPECT_EQ(again == lent, c.shared) << c.what;
        EXPECT_EQ(again->IsConnected(), c.shared) << c.what;
        EXPECT_EQ(pool.ReleaseConnection(again), eRC_Success);
    }
}

// Released connections are lent back last-in, first-out.
TEST_F(KeyedPool, LendsTheLastReleasedFirst)
{
    ZVKumiroSyncConnectionIf* const older = connected(pool, local(peer));
    ZVKumiroSyncConnectionIf* const newer = connected(pool, local(peer));
    ASSERT_NE(older, newer);
    pool.ReleaseConnection(older);
    pool.ReleaseConnection(newer);
    EXPECT_EQ(pool.GetConnection(local(peer)), newer);
    EXPECT_EQ(pool.GetConnection(local(peer)), older);
    pool.ReleaseConnection(older);
    pool.ReleaseConnection(newer);
}

// Each of these must not be lent again: the next connection is a new one.
TEST_F(KeyedPool, DeletesAConnectionThatIsDownOrMustCloseOrWasClosedWhileIdle)
{
    // Asking to disconnect after the request sends "Connection: close", which the final log check
    // counts exactly once.
    auto closesOnTheServer = [&] {
        ZVKumiroSyncHttpClient client(nullptr, false, local(peer), &pool);
        ASSERT_EQ(client.SetDisconnectAfterNextRequest(true).DoRequest("GET", "/last"), eRC_Success);
    };
    auto neverConnected = [&] { pool.ReleaseConnection(pool.GetConnection(local(peer))); };
    auto disconnected = [&] {
        ZVKumiroSyncConnectionIf* const lent = connected(pool, local(peer));
        lent->Disconnect();
        pool.ReleaseConnection(lent);
    };
    for (auto const& release : {std::function<void()>(closesOnTheServer), std::function<void()>(neverConnected),
                                std::function<void()>(disconnected)}) {
        // After each kind of release the pool must lend a connection that is not connected.
        release();
        ZVKumiroSyncConnectionIf* const next = pool.GetConnection(local(peer));
        EXPECT_FALSE(next->IsConnected());
        pool.ReleaseConnection(next);
    }
    EXPECT_EQ(peer.log("request", {R"(["Connection", "close"])"}).size(), 1u);
}

TEST(KeyedPoolStale, DropsAConnectionTheServerClosedWhileItWasIdle)
{
    // The peer accepts, runs no exchanges and closes its side at once.
    Peer peer("http_peer.py", R"({"connections": [{"exchanges": [], "end": "close"}]})");
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncConnectionPool pool(nullptr);
    ZVKumiroSyncConnectionIf* const lent = connected(pool, local(peer));
    // Waits for the peer's own close of connection 1 before releasing, so the pool meets an
    // already closed socket.
    ASSERT_TRUE(peer.awaitLog("closed", {"\"connection\": 1"}));
    ASSERT_EQ(pool.ReleaseConnection(lent), eRC_Success);
    ZVKumiroSyncConnectionIf* const next = pool.GetConnection(local(peer));
    EXPECT_FALSE(next->IsConnected());
    pool.ReleaseConnection(next);
}

TEST_F(KeyedPool, RefusesToTakeBackWhatItDidNotLend)
{
    // A connection from another pool, one never pooled, and null are all refused; the owning pool
    // still takes its own back.
    ZVKumiroSyncConnectionPool other(nullptr);
    ZVKumiroSyncConnectionIf* const foreign = other.GetConnection(local(peer));
    ZVKumiroSyncConnection plain(nullptr, false);
    EXPECT_EQ(pool.ReleaseConnection(nullptr), eRC_InvalidArgument);
    EXPECT_EQ(pool.ReleaseConnection(foreign), eRC_InvalidArgument);
    EXPECT_EQ(pool.ReleaseConnection(&plain), eRC_InvalidArgument);
    EXPECT_EQ(other.ReleaseConnection(foreign), eRC_Success);
}

// Idle 300 s, a pass every 300 s; the server's log shows when the pool
// closed the connection.
TEST_F(KeyedPool, ClosesAnIdleConnectionAtTheFirstPassAfter300Seconds)
{
    // Idle limit and pass period of 300 s each; AwaitSleeper waits until the cleanup thread sleeps
    // on the manual clock, so each Advance triggers one pass.
    ASSERT_EQ(pool.Initialize(300, 300), eRC_Success);
    clock->AwaitSleeper();
    pool.ReleaseConnection(connected(pool, local(peer)));
    clock->Advance(300s);
    // At the pass at 300 s the connection has been idle 300 s and stays open; the pass at 600 s
    // closes it.
    EXPECT_TRUE(peer.log("closed").empty());
    clock->Advance(300s);
    EXPECT_TRUE(peer.awaitLog("closed", {"\"connection\": 1"}));
    ZVKumiroSyncConnectionIf* const next = pool.GetConnection(local(peer));
    EXPECT_FALSE(next->IsConnected());
    pool.ReleaseConnection(next);
}

TEST_F(KeyedPool, TerminateClosesEveryIdleConnection)
{
    // Mode 1 and mode 2 with "pin" are two keys, so two connections open, logged by the peer as 1
    // and 2.
    pool.Initialize(300, 300);
    clock->AwaitSleeper();
    pool.ReleaseConnection(connected(pool, local(peer)));
    pool.ReleaseConnection(connected(pool, local(peer, 2, "pin")));
    // After Terminate the pool still lends, but only a new connection that is not connected.
    pool.Terminate();
    EXPECT_TRUE(peer.awaitLog("closed", {"\"connection\": 1"}));
    EXPECT_TRUE(peer.awaitLog("closed", {"\"connection\": 2"}));
    ZVKumiroSyncConnectionIf* const next = pool.GetConnection(local(peer));
    EXPECT_FALSE(next->IsConnected());
    pool.ReleaseConnection(next);
}

TEST(TrivialPool, LendsItsOneConnectionToOneUserForItsOwnKeyOnly)
{
    // Port 1 is never connected to here; the pool only hands the object out.
    ZVKumiroConnectionParameters const own("127.0.0.1", 1);
    ZVKumiroTrivialSyncConnectionPool pool(own, nullptr, false);
    ZVKumiroTrivialSyncConnectionPool other(own, nullptr, false);
    ZVKumiroSyncConnectionIf* const lent = pool.GetConnection(own);
    ASSERT_NE(lent, nullptr);
    // While its one connection is lent the pool gives out null; a different key also gives null
    // even when the connection is free.
    EXPECT_EQ(pool.GetConnection(own), nullptr);
    EXPECT_EQ(pool.ReleaseConnection(other.GetConnection(own)), eRC_InvalidArgument);
    EXPECT_EQ(pool.ReleaseConnection(nullptr), eRC_InvalidArgument);
    EXPECT_EQ(pool.ReleaseConnection(lent), eRC_Success);
    EXPECT_EQ(pool.GetConnection(ZVKumiroConnectionParameters("127.0.0.1", 2)), nullptr);
    EXPECT_EQ(pool.GetConnection(own), lent);
}

TEST(VntSyncConnection, ConnectsOnlyOnceInitialisedAndStaysUsableAfterAFailure)
{
    Peer peer("http_peer.py", kServeAll);
    ASSERT_TRUE(peer.ready());
    // Before Initialize both calls report eRC_NotInitialized; a failed connect to a ".invalid"
    // name leaves the connection usable for another Initialize.
    ZVKumiroSyncConnection connection(nullptr, false);
    EXPECT_EQ(connection.ConnectIfNecessary(), eRC_NotInitialized);
    EXPECT_EQ(connection.Reconnect(), eRC_NotInitialized);
    connection.Initialize(ZVKumiroConnectionParameters("name.invalid", 80));
    EXPECT_EQ(connection.ConnectIfNecessary(), eRC_ConnectionFailed);
    EXPECT_FALSE(connection.IsConnected());
    connection.Initialize(local(peer));
    EXPECT_EQ(connection.GetParameters().Port(), peer.port());
    EXPECT_EQ(connection.ConnectIfNecessary(), eRC_Success);
    EXPECT_TRUE(connection.IsConnected());
    // Reconnect opens a fresh connection, which the peer logs as connection 2.
    EXPECT_EQ(connection.Reconnect(), eRC_Success);
    EXPECT_TRUE(peer.awaitLog("connected", {"\"connection\": 2"}));
    // Terminate also drops the parameters, so connecting again needs another Initialize.
    connection.Terminate();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.ConnectIfNecessary(), eRC_NotInitialized);
}

// Run under TSan: sixteen clients share one pool with its cleanup thread,
// each sending its requests over whatever connection it is lent.
TEST(KeyedPoolThreads, SixteenClientsShareOnePool)
{
    Peer peer("http_peer.py", kServeAll);
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncConnectionPool pool(nullptr);
    pool.Initialize(300, 300);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (ZVKumiroSyncHttpClient(nullptr, false, local(peer), &pool).DoRequest("GET", "/t") != eRC_Success)
                    ++failures;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(peer.log("request").size(), 160u);
    EXPECT_LE(peer.log("connected").size(), 16u);
}

} // namespace vntpooltest
