// Kumiro connections, their logon and the request-to-memory client over
// loopback against the Kumiro server peer: both logon methods, plain and
// after the in-band switch to TLS; the answers that fail the logon; a
// silent server; reconnecting after "Connection: close" and after a
// kept-alive connection was closed; no second sending of a request that a
// fresh connection carried; and no secret in the trace.
#include "PeerRun.h"
#include "ScopedEnv.h"
#include "TlsTestKit.h"
#include "TraceFileFixture.h"
#include "ZVKumiroSyncConnection.h"
#include "ZVKumiroSyncGetToMemory.h"
#include "ZVProtocolKeys.h"
#include "ZVStringConv.h"
#include "ZVTestKumiroClientFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using zvkumirotest::Peer;

namespace {

// The logon password put into every connection's settings; expectNoSecretInTrace converts it to
// narrow text and fails if it appears anywhere in the trace.
constexpr wchar_t kPassword[] = L"Pw-never-traced-41";

// Builds the peer script's "routes" member: /jobs answers "queued" and /last answers "bye" with
// close: true. The extra text is appended after the array, so callers pass it with a leading
// comma; for example, routes(", \"demand\": true") ends in `}], "demand": true`.
std::string routes(std::string const& extra = "")
{
    return "\"routes\": [{\"path\": \"/jobs\", \"answer\": {\"body\": \"queued\"}}, "
           "{\"path\": \"/last\", \"answer\": {\"body\": \"bye\"}, \"close\": true}]" +
           extra;
}

// Wraps script members in one JSON object after a logon section that lists the user alice; body
// must be member text such as routes() returns, not a whole object.
std::string script(std::string const& body)
{
    return "{\"logon\": {\"users\": {\"alice\": \"\"}}, " + body + "}";
}

// Starts the peer on demand and, after every test, checks that no secret reached the trace file.
class KumiroPeerTest : public zvtest::TraceFileTest
{
protected:
    // Points SSL_CERT_FILE at the test kit's ca.pem while the fixture lives, so a peer started
    // with the "trusted" certificate can be verified in the TLS cases.
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};

    // The secret check runs on the trace this test wrote, before the base class's teardown.
    void TearDown() override
    {
        expectNoSecretInTrace();
        zvtest::TraceFileTest::TearDown();
    }

    // Launches kumiro_peer.py with the script and builds fresh settings for its port, with the
    // password and a logon time-out of 5. When certificates is set, it adds the flags that make
    // the peer offer the trusted certificate. Called again inside a loop, it replaces the previous
    // peer and settings, so each case counts only its own log.
    void start(std::string const& text, bool certificates = false)
    {
        std::vector<std::string> options;
        if (certificates)
            options = {"--cert-dir", zvtlstest::certificateFolder(), "--cert", "trusted"};
        peer = std::make_unique<Peer>("kumiro_peer.py", text, options);
        ASSERT_TRUE(peer->ready());
        settings = std::make_unique<ZVKumiroConnectionParameters>("localhost", peer->port());
        settings->LogonPassword(kPassword).LogonTimeout(5);
    }
    // Posts the 8-byte body "job data" to path and returns the client's result code, which the
    // tests compare to 0 for success.
    unsigned long post(ZVKumiroSyncGetToMemory& client, char const* path, unsigned long timeoutSeconds = 5)
    {
        std::string body = "job data";
        return client.DoRequest("POST", path, static_cast<unsigned long>(body.size()), body.data(), false,
                                timeoutSeconds);
    }
    // Counts the entries the peer logged under event, narrowed by texts through Peer::log.
    std::size_t count(char const* event, std::vector<std::string> const& texts = {}) const
    {
        return peer->log(event, texts).size();
    }

    // Joins every line of the fixture's trace file, then searches the whole text for the system
    // pass phrase, the parameter key and the password.
    void expectNoSecretInTrace()
    {
        std::string trace;
        for (auto const& line : zvtest::readLines(path))
            trace += line + "\n";
        // The stack traces its connects and exchanges, so there is text to search.
        EXPECT_FALSE(trace.empty());
        for (std::string const& secret : {zvSystemPassPhrase(), zvParameterKey(), W2Astring(kPassword)})
            EXPECT_EQ(trace.find(secret), std::string::npos) << "a secret in the trace";
    }

    // Both stay null until start runs, so every test calls start before touching them.
    std::unique_ptr<Peer> peer;
    std::unique_ptr<ZVKumiroConnectionParameters> settings;
};

// One logon variant. methods goes to AuthenticationProtocols, user to LogonUserName and upgrade to
// UseTLSProtocolUpgrade. logon is text that the peer's single logon entry must contain, and tls
// says whether the /jobs request must be logged as carried over TLS.
struct LogonCase
{
    char const* name;
    unsigned long methods;
    wchar_t const* user;
    bool upgrade;
    std::string script;
    char const* logon;
    bool tls;
};

TEST_F(KumiroPeerTest, AConnectionLogsOnWithEitherMethodAndCarriesRequests)
{
    // The first two cases add "upgrade": "none" and expect plain text. In the third the client
    // asks for the switch; in the fourth the script's "demand" member makes the server ask for it.
    // Both of these expect the request over TLS.
    LogonCase const cases[] = {
        {.name = "pass phrase",
         .methods = 16,
         .user = L"",
         .upgrade = false,
         .script = script(routes(", \"upgrade\": \"none\"")),
         .logon = "\"method\": 16, \"accepted\": true",
         .tls = false},
        {.name = "user id",
         .methods = 8,
         .user = L"alice",
         .upgrade = false,
         .script = script(routes(", \"upgrade\": \"none\"")),
         .logon = "\"method\": 8, \"accepted\": true",
         .tls = false},
        {.name = "pass phrase after the in-band switch",
         .methods = 16,
         .user = L"",
         .upgrade = true,
         .script = script(routes()),
         .logon = "\"method\": 16, \"accepted\": true",
         .tls = true},
        {.name = "user id after a 426 that demands the switch",
         .methods = 8,
         .user = L"alice",
         .upgrade = false,
         .script = script(routes(", \"demand\": true")),
         .logon = "\"method\": 8, \"accepted\": true",
         .tls = true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Certificates are passed in every case, so the peer can switch to TLS whenever a case
        // asks for it.
        start(c.script, true);
        settings->AuthenticationProtocols(c.methods).LogonUserName(c.user).UseTLSProtocolUpgrade(c.upgrade);
        // Built from the settings with a null second argument; the assertions below show that such
        // a client still connects and logs on by itself.
        ZVKumiroSyncGetToMemory client(*settings, nullptr);
        ASSERT_EQ(post(client, "/jobs"), 0u);
        EXPECT_EQ(std::string(client.GetResponseData(), client.GetResponseDataSize()), "queued");
        // Exactly one logon, so the switch to TLS did not bring a second logon.
        EXPECT_EQ(count("logon", {c.logon}), 1u);
        EXPECT_EQ(count("request",
                        {"\"path\": \"/jobs\"", "\"logged_on\": true", c.tls ? "\"tls\": true" : "\"tls\": false"}),
                  1u);
        // Terminate must make the client log off; awaitLog waits for the peer's entry instead of
        // reading the log at once.
        client.Terminate();
        EXPECT_TRUE(peer->awaitLog("logoff"));
    }
}

TEST_F(KumiroPeerTest, AConnectionWithoutMethodsSendsNoLogonAndConnectsOnce)
{
    start(script(routes()));
    settings->AuthenticationProtocols(0);
    ZVKumiroSyncConnection connection;
    // Before Initialize there are no settings to connect with: the call returns 7, and the peer
    // later logs only one connect.
    ASSERT_EQ(connection.ConnectIfNecessary(), 7u);
    ASSERT_EQ(connection.Initialize(*settings), 0u);
    // Initialize alone does not connect; the connect waits for ConnectIfNecessary.
    EXPECT_FALSE(connection.IsConnected());
    ASSERT_EQ(connection.ConnectIfNecessary(), 0u);
    EXPECT_TRUE(connection.IsConnected());
    // A second call on a live connection adds nothing: the peer logs a single "connected" below.
    ASSERT_EQ(connection.ConnectIfNecessary(), 0u);
    ASSERT_TRUE(peer->awaitLog("connected"));
    EXPECT_EQ(count("connected"), 1u);
    // With the method mask at 0, the client sends no request of any kind, logon included.
    EXPECT_EQ(count("request"), 0u);
    connection.Disconnect();
    EXPECT_FALSE(connection.IsConnected());
}

// fault is one JSON object that start puts into the script's "faults" array.
struct RefusalCase
{
    char const* name;
    std::string fault;
};

TEST_F(KumiroPeerTest, ARefusedStepOrAMalformedAnswerFailsTheLogonWithOne)
{
    // Each fault hits the logon step named by "on". It either refuses that step (with status 401
    // for credentials) or gives an answer of the stated size.
    RefusalCase const cases[] = {
        {.name = "agree refused", .fault = "{\"on\": \"agree\", \"action\": \"refuse\"}"},
        {.name = "credentials refused", .fault = "{\"on\": \"credentials\", \"action\": \"refuse\", \"status\": 401}"},
        {.name = "agree answer of 3 bytes", .fault = "{\"on\": \"agree\", \"action\": \"agree_size\", \"size\": 3}"},
        {.name = "key of 15 bytes", .fault = "{\"on\": \"mode\", \"action\": \"key_size\", \"size\": 15}"},
        {.name = "key of 17 bytes", .fault = "{\"on\": \"mode\", \"action\": \"key_size\", \"size\": 17}"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        start(script(routes(", \"faults\": [" + c.fault + "]")));
        ZVKumiroSyncConnection connection;
        ASSERT_EQ(connection.Initialize(*settings), 0u);
        // Every fault makes ConnectIfNecessary return 1 and leaves the connection down.
        EXPECT_EQ(connection.ConnectIfNecessary(), 1u);
        EXPECT_FALSE(connection.IsConnected());
        // The fault was met once and no /jobs request got through, so the failed logon ended the
        // connect.
        EXPECT_EQ(count("fault"), 1u);
        EXPECT_EQ(count("request", {"\"path\": \"/jobs\""}), 0u);
    }
}

TEST_F(KumiroPeerTest, AServerThatNeverAnswersEndsTheRequestAfterOneWait)
{
    // The silence fault makes the peer take the /jobs request and never answer it.
    start(script(routes(", \"faults\": [{\"on\": \"/jobs\", \"action\": \"silence\"}]")));
    ZVKumiroSyncGetToMemory client(*settings, nullptr);
    auto const started = std::chrono::steady_clock::now();
    // Two-second waits, so that a second wait (four seconds in all) stays
    // apart from one wait slowed down by a loaded machine.
    EXPECT_EQ(post(client, "/jobs", 2), 11u);
    auto const waited = std::chrono::steady_clock::now() - started;
    // Besides result 11, the client reports IO error 13; the dribble test below expects the same
    // pair.
    EXPECT_EQ(client.GetIOErrorCode(), 13u);
    // The 100 ms slack below 2 seconds absorbs timer rounding; the upper bound stays under the 4
    // seconds that two waits would take.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(3900));
    // The timed-out request was not sent again.
    EXPECT_EQ(count("request", {"\"path\": \"/jobs\""}), 1u);
}

// A byte a second keeps every wait short of its limit; the limit is the
// whole request's, so the request still ends there as a time-out, with the
// answer not yet out.
TEST_F(KumiroPeerTest, AServerThatDribblesItsAnswerEndsTheRequestAtItsLimit)
{
    // The dribble fault sends the /jobs answer one byte each second.
    start(script(routes(", \"faults\": [{\"on\": \"/jobs\", \"action\": \"dribble\", \"seconds\": 1}]")));
    ZVKumiroSyncGetToMemory client(*settings, nullptr);
    // With a 3-second limit, only about three bytes arrive before the request ends.
    EXPECT_EQ(post(client, "/jobs", 3), 11u);
    EXPECT_EQ(client.GetIOErrorCode(), 13u);
    EXPECT_EQ(count("fault", {"\"action\": \"dribble\""}), 1u);
    // No "answered" entry for the request step means the peer never finished sending the answer.
    EXPECT_EQ(count("answered", {"\"step\": \"request\""}), 0u) << "the whole answer came";
}

TEST_F(KumiroPeerTest, AfterConnectionCloseTheNextRequestConnectsAndLogsOnAgain)
{
    start(script(routes()));
    ZVKumiroSyncGetToMemory client(*settings, nullptr);
    // /last carries close: true in routes, so its connection ends after "bye".
    ASSERT_EQ(post(client, "/last"), 0u);
    ASSERT_EQ(post(client, "/jobs"), 0u);
    // The /jobs request needed a second connect and a second accepted logon, and the peer logged
    // it on connection 2.
    EXPECT_EQ(count("connected"), 2u);
    EXPECT_EQ(count("logon", {"\"accepted\": true"}), 2u);
    EXPECT_EQ(count("request", {"\"path\": \"/jobs\"", "\"connection\": 2", "\"logged_on\": true"}), 1u);
}

TEST_F(KumiroPeerTest, AKeptAliveConnectionClosedBetweenRequestsIsReplacedOnce)
{
    // close_after_answer makes the peer close the connection once it has answered /jobs.
    start(script(routes(", \"faults\": [{\"on\": \"/jobs\", \"action\": \"close_after_answer\"}]")));
    ZVKumiroSyncGetToMemory client(*settings, nullptr);
    ASSERT_EQ(post(client, "/jobs"), 0u);
    // The second request fails on the closed connection, which had already served a request. It
    // goes out again on a new one and gets "queued".
    EXPECT_EQ(post(client, "/jobs"), 0u);
    EXPECT_EQ(std::string(client.GetResponseData(), client.GetResponseDataSize()), "queued");
    EXPECT_EQ(count("connected"), 2u);
    EXPECT_EQ(count("logon", {"\"accepted\": true"}), 2u);
    // Two /jobs entries in the request log: the first request and the resent one.
    EXPECT_EQ(count("request", {"\"path\": \"/jobs\""}), 2u);
    // The second request did go out on the closed connection first.
    EXPECT_TRUE(peer->awaitLog("unanswered", {"\"connection\": 1", "POST /jobs"}));
}

TEST_F(KumiroPeerTest, ARequestThatAFreshConnectionCarriedIsNeverSentTwice)
{
    // The drop fault makes the peer leave the /jobs request unanswered.
    start(script(routes(", \"faults\": [{\"on\": \"/jobs\", \"action\": \"drop\"}]")));
    ZVKumiroSyncGetToMemory client(*settings, nullptr);
    // The only connection was fresh, so the request ends with 11 and no status instead of going
    // out again.
    EXPECT_EQ(post(client, "/jobs"), 11u);
    EXPECT_EQ(client.GetResponseCode(), 0u);
    // One connect and one request: the client did not reconnect to resend.
    EXPECT_EQ(count("connected"), 1u);
    EXPECT_EQ(count("request", {"\"path\": \"/jobs\""}), 1u);
}

TEST_F(KumiroPeerTest, TheTestFactoryMakesMemoryGettersThatReachThePeer)
{
    start(script(routes()));
    unsigned short const port = peer->port();
    // The factory calls this lambda with the asked parameters. It keeps the asked server but swaps
    // in the peer's port and the password; port is captured by value.
    zvtest::ZVTestKumiroClientFactory factory([port](ZVKumiroConnectionParametersIf const& asked) {
        ZVKumiroConnectionParameters used(asked.Server(), port);
        used.LogonPassword(kPassword);
        return used;
    });
    // Port 2938 is asked for, but the lambda replaces it, so the request below reaches the peer.
    ZVKumiroConnectionParameters const asked("localhost", 2938);
    // The unique_ptr owns the getter from here on.
    std::unique_ptr<ZVKumiroSyncGetToMemoryIf> getter(factory.makeMemoryGetter(asked));
    ASSERT_NE(getter, nullptr);
    std::string body = "<Request/>";
    EXPECT_EQ(getter->DoRequest("POST", "/jobs", static_cast<unsigned long>(body.size()), body.data(), false, 5), 0u);
    EXPECT_EQ(std::string(getter->GetResponseData(), getter->GetResponseDataSize()), "queued");
    // made counts the getters the factory built: one here.
    EXPECT_EQ(factory.made, 1);
    // Only memory getters are offered; asking for the Kumiro client or the file getter makes the
    // factory throw std::runtime_error.
    EXPECT_THROW(factory.makeKumiroClient(asked), std::runtime_error);
    EXPECT_THROW(factory.makeFileGetter(asked), std::runtime_error);
}

} // namespace
