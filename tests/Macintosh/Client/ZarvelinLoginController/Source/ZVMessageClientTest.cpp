// The server-message client against the stream peer: which messages are
// kept and how, reconnecting, the list's bound, and stopping.
#include "ZVMessageClient.h"
#include "ChildProcess.h"
#include "ThreadTestSupport.h"
#include "ZVLastJobAccount.h"
#include "ZVServerMessage.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace zvtest;

// Each test builds a fresh fixture. The scripted peer runs as its own Python process, and the
// client under test connects to it over the peer's port. The account filter compares against the
// name set here.
class ZVMessageClientTest : public ::testing::Test
{
protected:
    // The name is set before any client starts. The drop test shows the comparison is exact: a
    // message for "Alice" is not kept for "alice".
    void SetUp() override { zvSetLastJobAccountName(CFSTR("alice")); }
    // Clearing the name with nullptr keeps this test's account from reaching the next test in the
    // same process.
    void TearDown() override { zvSetLastJobAccountName(nullptr); }

    // The stream peer with a script (JSON), on a port of its own.
    void startPeer(std::string const& script)
    {
        // The temporary ofstream is flushed and closed at the end of this statement, so the script
        // is complete on disk before the peer is launched and reads it.
        std::ofstream(dir.file("script.json")) << script;
        // With port 0 the peer picks a free port. startClient reads that port back through
        // m_peer->port().
        m_peer = std::make_unique<PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, std::string(ZV_TEST_PEERS_DIR) + "/message_stream.py", "--port",
                                     "0", "--script", dir.file("script.json"), "--log", dir.file("log"), "--ready-file",
                                     dir.file("ready")},
            dir.file("ready"));
        // Stops the helper when the peer has not reported ready. A gtest ASSERT returns only from
        // this helper.
        ASSERT_TRUE(m_peer->ready());
    }
    std::unique_ptr<ZVMessageClient> startClient()
    {
        ZVMessageClientTiming timing;
        timing.port = static_cast<unsigned short>(m_peer->port());
        // Retry and pause waits of 5 ms let a reconnect after a broken stream happen well inside
        // eventually()'s polling. That keeps the reconnect cases quick.
        timing.connectRetry = std::chrono::milliseconds(5);
        timing.readWait = std::chrono::milliseconds(100);
        timing.failurePause = std::chrono::milliseconds(5);
        // Each call of the callback counts as a request to show the window. The first test only
        // needs it to have happened at least once.
        auto client = std::make_unique<ZVMessageClient>([this] { ++shown; }, timing);
        // This is an EXPECT, because gtest allows ASSERT only in functions returning void, and
        // this helper returns the client.
        EXPECT_EQ(client->zvStartClient(), 0);
        return client;
    }
    static std::vector<std::string> listOf(ZVMessageClient& client)
    {
        std::vector<std::string> list;
        std::string text;
        // Indexes upward from 0 until the client refuses one. The list-bound test shows that -1
        // and the count itself are refused, so this stops after the last message.
        for (int index = 0; client.zvGetMsgAtIndex(index, text); ++index)
            list.push_back(text);
        return list;
    }
    // Waits until the list holds count messages, then for a moment more,
    // so a message that should have been dropped would show.
    static std::vector<std::string> awaitList(ZVMessageClient& client, int count)
    {
        eventually([&] { return client.zvGetMsgCount() >= count; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return listOf(client);
    }
    int connectionsLogged()
    {
        std::ifstream log(dir.file("log"));
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find("\"event\": \"connected\"") != std::string::npos;
        return count;
    }

    TempDir dir;
    // Atomic because the client's callback may run on another thread while the test polls the
    // value.
    std::atomic<int> shown{0};

private:
    // Assigning a new PeerProcess destroys the previous one. The reconnect test relies on this to
    // replace the peer each round.
    std::unique_ptr<PeerProcess> m_peer;
};

TEST_F(ZVMessageClientTest, LineEndsBecomeCarriageReturnsAndTextStaysUTF8)
{
    // The outer array lists connections and each inner array lists that connection's messages in
    // order. Here one connection carries all five.
    startPeer(R"([[{"usr": "alice", "msg": "one\r\ntwo"}, {"usr": "alice", "msg": "a\nb\r\nc"},
                   {"usr": "alice", "msg": "plain"}, {"usr": "alice", "msg": "打印 ok"},
                   {"usr": "alice", "msg": "x &lt; y"}]])");
    auto const client = startClient();
    // CRLF and a lone LF both become a single CR. The UTF-8 text comes through byte for byte, and
    // "&lt;" stays literal rather than being decoded.
    EXPECT_EQ(awaitList(*client, 5), (std::vector<std::string>{"one\rtwo", "a\rb\rc", "plain", "打印 ok", "x &lt; y"}));
    EXPECT_TRUE(eventually([&] { return shown > 0; })) << "the window is asked for";
}

TEST_F(ZVMessageClientTest, MessagesForOtherAccountsAndEmptyOnesAreDropped)
{
    // "bob" and "Alice" fail the exact account match, and the empty message is dropped. Each raw
    // body lacks a complete msg element. Only the sixth message, "mine", qualifies.
    startPeer(R"([[{"usr": "bob", "msg": "for bob"}, {"usr": "Alice", "msg": "case differs"},
                   {"usr": "alice", "msg": ""}, {"raw": "<usr>alice</usr>"}, {"raw": "<usr>alice</u"},
                   {"usr": "alice", "msg": "mine"}]])");
    auto const client = startClient();
    // awaitList waits for one message and then 30 ms more. Any of the five that slipped through
    // would make the list longer than one.
    EXPECT_EQ(awaitList(*client, 1), std::vector<std::string>{"mine"});
}

TEST(ZVServerMessageTest, OnlyReadableMessagesForTheAccountGiveText)
{
    // Each case gives a body, the account to match, the expected result and the expected text. The
    // text is expected empty whenever the result is not kForAccount.
    struct
    {
        char const* body;
        CFStringRef account;
        ZVServerMessageResult result;
        char const* text;
    } const cases[] = {
        {"<usr>alice</usr><msg>one\r\ntwo\nthree</msg>", CFSTR("alice"), ZVServerMessageResult::kForAccount,
         "one\rtwo\rthree"},
        {"<msg>first</msg><usr>alice</usr>", CFSTR("alice"), ZVServerMessageResult::kForAccount, "first"},
        {"<usr>alice</usr><msg>early</msg>", nullptr, ZVServerMessageResult::kOtherAccount, ""},
        {"<usr>Alice</usr><msg>x</msg>", CFSTR("alice"), ZVServerMessageResult::kOtherAccount, ""},
        {"<usr>alice</usr><msg></msg>", CFSTR("alice"), ZVServerMessageResult::kEmpty, ""},
        {"<usr>alice</usr>", CFSTR("alice"), ZVServerMessageResult::kUnreadable, ""},
        {"<usr>alice</usr><msg>x</m", CFSTR("alice"), ZVServerMessageResult::kUnreadable, ""},
        {"\xff\xfe", CFSTR("alice"), ZVServerMessageResult::kUnreadable, ""},
    };
    for (auto const& message : cases) {
        std::string text;
        // The body is streamed into the failure message so a failing case can be identified.
        EXPECT_EQ(zvReadServerMessage(message.body, message.account, text), message.result) << message.body;
        // text is new on each pass, so an empty expectation shows that nothing was left in it for
        // the non-matching results.
        EXPECT_EQ(text, message.text) << message.body;
    }
}

TEST_F(ZVMessageClientTest, TheClientReconnectsAfterABrokenStream)
{
    struct
    {
        char const* name;
        char const* firstConnection;
    } const cases[] = {
        {"end of stream", R"([{"usr": "alice", "msg": "first"}, {"close": true}])"},
        {"oversize length", R"([{"usr": "alice", "msg": "first"}, {"oversize": true}])"},
        {"cut message", R"([{"usr": "alice", "msg": "first"}, {"partial": 5, "usr": "alice", "msg": "lost"}])"},
    };
    // Each round starts its own peer. The first connection breaks in the named way after "first",
    // and the second connection delivers "second".
    for (auto const& broken : cases) {
        // The result is a two-connection script: the broken one, then one with a single message.
        startPeer(std::string("[") + broken.firstConnection + R"(, [{"usr": "alice", "msg": "second"}]])");
        auto const client = startClient();
        EXPECT_EQ(awaitList(*client, 2), (std::vector<std::string>{"first", "second"})) << broken.name;
        // Exactly two connections means the client reconnected once and did not connect again
        // after "second".
        EXPECT_EQ(connectionsLogged(), 2) << broken.name;
        client->zvStopClient();
        // The old log and ready files are removed. The next round's connection count and readiness
        // then come only from its own peer.
        std::remove(dir.file("log").c_str());
        std::remove(dir.file("ready").c_str());
    }
}

TEST_F(ZVMessageClientTest, TheListKeepsTheLastMessagesAndAnswersOnlyValidIndexes)
{
    // This client never starts, so no peer is needed and adding messages goes straight to the
    // list.
    ZVMessageClient client(nullptr);
    // 205 messages against a bound of 200 drop the oldest five, m0 to m4. Index 0 then holds m5,
    // and index 199 holds m204.
    for (int i = 0; i < 205; ++i) {
        std::string const text = "m" + std::to_string(i);
        client.zvAddMsg(text.data(), static_cast<long>(text.size()));
    }
    // A null pointer with a length and a zero length with text both leave the count at 200.
    client.zvAddMsg(nullptr, 3);
    client.zvAddMsg("ignored", 0);
    EXPECT_EQ(client.zvGetMsgCount(), 200);
    std::string text;
    EXPECT_TRUE(client.zvGetMsgAtIndex(0, text));
    EXPECT_EQ(text, "m5");
    EXPECT_TRUE(client.zvGetMsgAtIndex(199, text));
    EXPECT_EQ(text, "m204");
    EXPECT_FALSE(client.zvGetMsgAtIndex(-1, text));
    EXPECT_FALSE(client.zvGetMsgAtIndex(200, text));
    client.zvClearMsgs();
    EXPECT_EQ(client.zvGetMsgCount(), 0);
}

TEST_F(ZVMessageClientTest, StoppingJoinsBothThreads)
{
    startPeer("[]");
    // The baseline is taken before the client exists, so the two threads counted below are the
    // client's.
    long const before = baselineThreadCount();
    auto client = startClient();
    // Waiting for the peer to log the connection makes sure both threads are running before they
    // are counted.
    ASSERT_TRUE(eventually([&] { return connectionsLogged() == 1; }));
    EXPECT_EQ(threadCount(), before + 2);
    EXPECT_EQ(client->zvStopClient(), 0);
    // Back at the baseline after zvStopClient returns, so both threads have been joined rather
    // than merely signalled.
    EXPECT_EQ(threadCount(), before);
}

} // namespace
