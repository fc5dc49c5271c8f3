// The synchronous stack, its URL call and the in-band switch to TLS over
// loopback against the scripted HTTP peer and the TLS peer.
#include "PeerRun.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TlsTestKit.h"
#include "TraceFileFixture.h"
#include "ZVHttpClientSocketSyncConnection.h"
#include "ZVSyncProtocolUpgrade.h"
#include "ZVSyncURLCall.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using zvkumirotest::Peer;

// Peer flags for the trusted certificate; start selects "first" for TLS from the first byte or
// "upgrade" for the in-band switch.
std::vector<std::string> tlsOptions(char const* start)
{
    return {"--cert-dir", zvtlstest::certificateFolder(), "--cert", "trusted", "--start", start};
}

// Each connection gets the same exchanges; the connection stays open.
std::string answering(std::string const& exchanges)
{
    // For example, answering(fixed(200, "x")) gives {"otherwise": {"exchanges": [{"answer":
    // [...]}], "end": "wait"}}.
    return "{\"otherwise\": {\"exchanges\": [" + exchanges + "], \"end\": \"wait\"}}";
}

// One exchange that answers with status and body; extra goes after the answer array inside the
// same object, as in ", \"delay\": 30". The body is pasted into the JSON unescaped, so it must
// hold no quotes or backslashes.
std::string fixed(int status, std::string const& body, std::string const& extra = "")
{
    return "{\"answer\": [{\"form\": \"fixed\", \"status\": " + std::to_string(status) + ", \"body\": \"" + body +
           "\"}]" + extra + "}";
}

// Drives one synchronous stack and one URL call against a peer started by each test.
class SyncConnectionAgainstPeer : public zvtest::TraceFileTest
{
protected:
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};

    // Brings the stack up against localhost; tls chooses TLS from the first byte, and the other
    // arguments are the same in every test.
    unsigned long connect(unsigned short port, bool tls)
    {
        return stack.Initialize("localhost", port, false, tls, 10, false, nullptr, nullptr, false, nullptr, 0);
    }
    // The call is initialized on the stack's connection and IO controller. It then gets its
    // target, its one parameter Job 42 and EndRequest, all before DoRequest.
    void startCall()
    {
        ASSERT_EQ(call.Initialize(stack.GetConnection(), stack.GetIOController()), 0u);
        ASSERT_EQ(call.StartRequest("/ZVService/Ping", false), 0u);
        ASSERT_EQ(call.AddParameter("Job", 42L), 0);
        ASSERT_EQ(call.EndRequest(), 0u);
    }
    // Gives "(none)" when there is no parsed response, the name is missing or its value is null,
    // so tests compare one string.
    std::string responseText(char const* name)
    {
        auto const* response = call.GetResponse(false);
        char const* value = nullptr;
        if (response == nullptr || response->Get(name, value) != 0 || value == nullptr)
            return "(none)";
        return value;
    }

    // Declared before call, so call is destroyed first and does not outlive the stack whose
    // connection it uses.
    ZVHttpClientSocketSyncConnection stack;
    ZVSyncURLCall call;
};

struct CallCase
{
    char const* name;
    char const* program;
    bool tls;
};

TEST_F(SyncConnectionAgainstPeer, AURLCallPostsTheRequestListAndParsesTheResponse)
{
    CallCase const cases[] = {
        {.name = "plain", .program = "http_peer.py", .tls = false},
        {.name = "tls from the first byte", .program = "tls_peer.py", .tls = true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The TLS case starts tls_peer.py with the certificate from the first byte; the plain one
        // needs no options.
        auto const options = c.tls ? tlsOptions("first") : std::vector<std::string>{};
        Peer peer(c.program, answering(fixed(200, "<Response><State>printed</State></Response>")), options);
        ASSERT_TRUE(peer.ready());
        ASSERT_EQ(connect(peer.port(), c.tls), 0u);
        EXPECT_TRUE(stack.IsInitialized());
        // The stack reports TLS on exactly when it was asked for.
        EXPECT_EQ(stack.GetSSLStatusIf()->SSLIsEnabled(), c.tls);
        startCall();
        EXPECT_EQ(call.DoRequest(10), 0u);
        EXPECT_EQ(call.GetResponseCode(), 200u);
        EXPECT_EQ(responseText("State"), "printed");
        auto const requests = peer.log("request");
        ASSERT_EQ(requests.size(), 1u);
        // The request list goes out as a POST to the call's target.
        EXPECT_NE(requests[0].find("\"method\": \"POST\", \"target\": \"/ZVService/Ping\""), std::string::npos)
            << requests[0];
        // "<Request><Job>42</Job></Request>" and its NUL.
        EXPECT_NE(requests[0].find("\"body_length\": 33,"), std::string::npos) << requests[0];
        // The request names the host as localhost with the peer's port.
        EXPECT_NE(requests[0].find("localhost:" + std::to_string(peer.port())), std::string::npos) << requests[0];
        // The call is terminated before the stack it uses; after stack.Terminate the stack reports
        // itself down.
        call.Terminate();
        stack.Terminate();
        EXPECT_FALSE(stack.IsInitialized());
    }
}

struct AnswerCase
{
    char const* name;
    std::string exchange;
    unsigned long result;
    bool response;
};

TEST_F(SyncConnectionAgainstPeer, TheCallResultFollowsTheAnswer)
{
    // A 500 whose body parses gives 108 and keeps the response. An unclosed <Response> gives 300
    // and no response, and a body without a Response element gives 0 but still no response. A
    // 30-second delay against the short limit given to DoRequest gives 11.
    AnswerCase const cases[] = {
        {.name = "a 500 whose body parses",
         .exchange = fixed(500, "<Response><A>1</A></Response>"),
         .result = 108,
         .response = true},
        {.name = "not a parameter list", .exchange = fixed(200, "<Response>"), .result = 300, .response = false},
        {.name = "no Response sublist", .exchange = fixed(200, "<Other>1</Other>"), .result = 0, .response = false},
        {.name = "a server that never answers",
         .exchange = fixed(200, "<Response/>", ", \"delay\": 30"),
         .result = 11,
         .response = false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer and a new stack for each case, torn down at its end.
        Peer peer("http_peer.py", answering(c.exchange));
        ASSERT_TRUE(peer.ready());
        ASSERT_EQ(connect(peer.port(), false), 0u);
        startCall();
        EXPECT_EQ(call.DoRequest(1), c.result);
        EXPECT_EQ(call.GetResponse(false) != nullptr, c.response);
        call.Terminate();
        stack.Terminate();
    }
}

// The server's second exchange ends TLS with close_notify and goes on in
// clear. A body that runs to the close ends at the close_notify; an answer
// still owed fails. Nothing in clear is taken or sent, and the stack is
// down at once, so that no pool lends it again.
TEST_F(SyncConnectionAgainstPeer, TheServersCloseNotifyEndsTheConnection)
{
    // second is the server's second exchange; result and state are what the second call must give.
    struct Case
    {
        char const* name;
        std::string second;
        unsigned long result;
        char const* state;
    } const cases[] = {
        {.name = "a forged answer in clear",
         .second =
             R"({"answer": [], "then_plain": [{"form": "raw", "text": "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n<Response><State>forged</State></Response>"}]})",
         .result = 11,
         .state = "(none)"},
        {.name = "a body to the close",
         .second = R"({"answer": [{"form": "until_close", "body": "<Response><State>whole</State></Response>"}],
                       "then_plain": [{"form": "raw", "text": "<Response><State>forged</State></Response>"}]})",
         .result = 0,
         .state = "whole"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer("tls_peer.py", answering(fixed(200, "<Response><State>one</State></Response>") + ", " + c.second),
                  tlsOptions("first"));
        ASSERT_TRUE(peer.ready());
        ASSERT_EQ(connect(peer.port(), true), 0u);
        startCall();
        // The first exchange runs normally over TLS.
        ASSERT_EQ(call.DoRequest(10), 0u);
        EXPECT_EQ(responseText("State"), "one");
        call.Terminate();
        startCall();
        // The forged-answer case fails with 11 and no state; the body that ran to the close is
        // taken whole.
        EXPECT_EQ(call.DoRequest(10), c.result);
        EXPECT_EQ(responseText("State"), c.state);
        // After the close_notify the stack is down, even when the call succeeded.
        EXPECT_FALSE(stack.IsInitialized());
        call.Terminate();
        stack.Terminate();
        // The peer's entry is awaited first, then exactly one entry with empty text is expected.
        ASSERT_TRUE(peer.awaitLog("plain_after_tls"));
        EXPECT_EQ(peer.log("plain_after_tls", {"\"text\": \"\""}).size(), 1u) << peer.log("plain_after_tls")[0];
    }
}

TEST_F(SyncConnectionAgainstPeer, ARefusedConnectionLeavesTheStackDown)
{
    // This socket only holds a loopback port.
    int const holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // Value-initialized, so the port is 0 and bind lets the kernel choose one, which getsockname
    // reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Bound but not listening: every connect to the port is refused.
    EXPECT_NE(stack.Initialize("127.0.0.1", ntohs(address.sin_port), false, false, 2, false, nullptr, nullptr, false,
                               nullptr, 0),
              0u);
    EXPECT_FALSE(stack.IsInitialized());
    // call.Initialize still accepts the down stack's parts, but the call is not ready for a
    // request.
    EXPECT_EQ(call.Initialize(stack.GetConnection(), stack.GetIOController()), 0u);
    EXPECT_FALSE(call.IsReadyForRequest());
    ::close(holder);
}

TEST_F(SyncConnectionAgainstPeer, SettingsWithoutAServerGiveFive)
{
    // A null server name: Initialize returns 5 and leaves the stack down.
    ZVKumiroConnectionParameters settings(nullptr, 80);
    EXPECT_EQ(stack.Initialize(settings), 5u);
    EXPECT_FALSE(stack.IsInitialized());
}

TEST_F(SyncConnectionAgainstPeer, TheUpgradeSwitchesTheLiveConnectionToTls)
{
    // The peer starts in plain text and waits for the in-band switch; its last exchange answers
    // the call made over TLS afterwards.
    Peer peer("tls_peer.py",
              answering("{\"read\": 0, \"answer\": [{\"form\": \"fixed\"}]}, " +
                        fixed(200, "<Response><State>secure</State></Response>")),
              tlsOptions("upgrade"));
    ASSERT_TRUE(peer.ready());
    ASSERT_EQ(connect(peer.port(), false), 0u);
    ZVSyncProtocolUpgrade upgrade;
    upgrade.Initialize(stack.GetConnection(), stack.GetSSLStatusIf(), stack.GetIOController());
    // TLS is required with a limit of 10, and 0 means the switch took place.
    EXPECT_EQ(upgrade.AttemptTLSUpgrade(true, 10), 0);
    EXPECT_TRUE(stack.GetSSLStatusIf()->SSLIsEnabled());
    // Two plain heads: an OPTIONS * probe without Upgrade, then one that names TLS/1.0 with
    // Connection: Upgrade.
    auto const heads = peer.log("plain_request");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(heads[0].find("OPTIONS * HTTP/1.1"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[0].find("Upgrade"), std::string::npos) << heads[0];
    // The peer's log writes CR LF as the escapes \r\n, so the search text doubles the backslashes.
    EXPECT_NE(heads[1].find("Upgrade: TLS/1.0\\r\\nConnection: Upgrade"), std::string::npos) << heads[1];
    // One handshake: the live connection switched once.
    EXPECT_EQ(peer.log("handshake").size(), 1u);
    startCall();
    EXPECT_EQ(call.DoRequest(10), 0u);
    EXPECT_EQ(responseText("State"), "secure");
    upgrade.Terminate();
}

// required is the first argument to AttemptTLSUpgrade, and result is what it must return.
struct IgnoredCase
{
    char const* name;
    std::string exchanges;
    bool required;
    long result;
};

TEST_F(SyncConnectionAgainstPeer, AnUpgradeTheServerDoesNotMakeFailsOnlyWhenTlsIsRequired)
{
    std::string const noOffer = fixed(200, "");
    // The server names TLS/1.0 in an Upgrade field, then answers the next exchange with a plain
    // 200.
    std::string const offerThenPlain =
        "{\"answer\": [{\"form\": \"fixed\", \"headers\": [[\"Upgrade\", \"TLS/1.0\"]]}]}, " + fixed(200, "");
    // Without a switch, the result depends only on whether TLS was required: 0 if not, 1 if so. A
    // 403 to the probe gives 1 even when TLS is optional.
    IgnoredCase const cases[] = {
        {.name = "no offer", .exchanges = noOffer, .required = false, .result = 0},
        {.name = "no offer, required", .exchanges = noOffer, .required = true, .result = 1},
        {.name = "offer, then a plain 200", .exchanges = offerThenPlain, .required = false, .result = 0},
        {.name = "offer, then a plain 200, required", .exchanges = offerThenPlain, .required = true, .result = 1},
        {.name = "a refused probe", .exchanges = fixed(403, ""), .required = false, .result = 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer("http_peer.py", answering(c.exchanges));
        ASSERT_TRUE(peer.ready());
        ASSERT_EQ(connect(peer.port(), false), 0u);
        ZVSyncProtocolUpgrade upgrade;
        upgrade.Initialize(stack.GetConnection(), stack.GetSSLStatusIf(), stack.GetIOController());
        EXPECT_EQ(upgrade.AttemptTLSUpgrade(c.required, 5), c.result);
        // In no case is TLS left enabled.
        EXPECT_FALSE(stack.GetSSLStatusIf()->SSLIsEnabled());
        upgrade.Terminate();
        stack.Terminate();
    }
}

// Names and IPv4 addresses get ":port". An IPv6 literal is put in brackets and its zone "%eth0"
// dropped, and one already in brackets is kept as it stands.
TEST(SyncConnectionHostText, NamesAndIPv6LiteralsCarryThePort)
{
    struct
    {
        char const* server;
        unsigned short port;
        char const* host;
    } const cases[] = {
        {"print.example", 80, "print.example:80"},
        {"fe80::1%eth0", 443, "[fe80::1]:443"},
        {"[::1]", 2350, "[::1]:2350"},
        {"10.0.0.1", 9100, "10.0.0.1:9100"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ZVHttpClientSocketSyncConnection::HostText(c.server, c.port), c.host) << c.server;
}

} // namespace
