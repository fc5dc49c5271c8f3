// The second revision's connection stack (connector, task manager, socket
// I/O, TLS filter, HTTP engine) against the TLS peer over loopback: the
// certificate policies, the peer ending TLS or dropping TCP, the Host
// field, a 101 under TLS and the teardown after failures.
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TlsTestKit.h"
#include "VNTZVHttpClientSocketSyncConnection.h"
#include "ZVCoreTestSupport.h"
#include "ZVHttpClientSocketSyncConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own, not an anonymous one: the suite is one unit, and
// the names this file takes from the second revision must not meet the
// first revision's of the same name in the other files.
namespace vnttlspeertest {

using VNT::Cancellation::Token;
using VNTZVCore::ZVHttpClientSocketSyncConnection;
using VNTZVCore::ZVSyncConnectionTarget;
using Severity = VNT::LibraryLogger::ILogger::Severity;

class TlsPeer
{
public:
    TlsPeer(std::string const& certificate, std::vector<std::string> const& options, std::string const& script = "")
    {
        // The peer is started as a child process: it serves the named certificate from the test
        // certificate folder, logs one JSON object per line, and writes the ready file once it is
        // listening.
        std::vector<std::string> argv = {ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/tls_peer.py",
                                         "--cert-dir",   zvtlstest::certificateFolder(),
                                         "--cert",       certificate,
                                         "--log",        m_dir.file("log.jsonl"),
                                         "--ready-file", m_dir.file("ready")};
        if (!script.empty()) {
            zvtest::writeFile(m_dir.file("script.json"), script);
            // A script is passed only when one is given, written to a file in the peer's own
            // temporary folder.
            argv.insert(argv.end(), {"--script", m_dir.file("script.json")});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        m_process = std::make_unique<zvtest::PeerProcess>(argv, m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }
    // The port is narrowed to the unsigned short that the connection target holds.
    unsigned short port() const { return static_cast<unsigned short>(m_process->port()); }
    std::vector<std::string> log(char const* event) const
    {
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl")))
            if (line.find(std::string("\"event\": \"") + event + "\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

std::string answering(std::string const& exchanges)
{
    // The exchanges go under "otherwise", so each request is answered from this list, one exchange
    // after another.
    return "{\"otherwise\": {\"exchanges\": [" + exchanges + "]}}";
}

std::string const kHello = answering("{\"answer\": [{\"form\": \"fixed\", \"body\": \"hello over tls\"}]}");

// One whole answer, or the failure.
class Answer final : public VNTZVCore::ZVHttpResponseHandlerIf
{
public:
    explicit Answer(VNTZVCore::ZVHttpClientConnectionIf& http) : m_http(http) {}
    unsigned long StartHandlingChunkedResponse(unsigned long code, unsigned long) override
    {
        status = code;
        // Each chunk handler asks for the next chunk, without which the chunked response would
        // stop after its first part.
        m_http.ReadyForNextChunk();
        return 0;
    }
    unsigned long HandleResponseChunk(unsigned long length, void* data) override
    {
        body.append(static_cast<char const*>(data), length);
        m_http.ReadyForNextChunk();
        return 0;
    }
    unsigned long FinishHandlingChunkedResponse() override
    {
        ended = true;
        return 0;
    }
    // The whole-body path sets status, body and end in one call.
    unsigned long HandleResponse(unsigned long code, void* data, unsigned long length) override
    {
        status = code;
        body.assign(static_cast<char const*>(data), length);
        ended = true;
        return 0;
    }
    void FatalError() override { failed = true; }

    unsigned long status = 0;
    std::string body;
    bool ended = false;
    bool failed = false;

private:
    VNTZVCore::ZVHttpClientConnectionIf& m_http;
};

class TlsStack : public ::testing::Test
{
protected:
    std::shared_ptr<zvtest::RecordingLogger> logger = std::make_shared<zvtest::RecordingLogger>();
    // Points the TLS layer at the test CA, so that the "trusted" certificate passes the mode 1
    // check while self-signed ones do not.
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};

    static ZVSyncConnectionTarget target(std::string const& server, unsigned short port, int mode = 1,
                                         std::string const& pin = "")
    {
        ZVSyncConnectionTarget t;
        t.server = server;
        t.port = port;
        t.enableSSL = true;
        t.connectTimeout = 5;
        t.certificateValidationPolicy = {.mode = mode, .certificate = pin};
        return t;
    }

    // Sends one GET and pumps until it is answered or failed.
    static void get(ZVHttpClientSocketSyncConnection& stack, Answer& answer, char const* url = "/",
                    char const* upgrade = nullptr)
    {
        auto& http = *stack.GetConnection();
        if (upgrade != nullptr) {
            ASSERT_EQ(http.AddHeaderField("Upgrade", upgrade), 0u);
        }
        ASSERT_EQ(http.SendRequest("GET", url, false, &answer, nullptr, 0, nullptr), 0u);
        pump(stack, [&] { return answer.ended || answer.failed; });
    }

    template <typename Done>
    static void pump(ZVHttpClientSocketSyncConnection& stack, Done done)
    {
        auto* io = stack.GetIOController();
        // Stops when the caller's condition holds, when nothing is pending, or at the first
        // non-zero result from DoPendingIO.
        while (!done() && io->IOIsPending())
            if (io->DoPendingIO(10, Token::none()) != 0)
                return;
    }

    bool logged(std::string const& text, Severity severity) const
    {
        // Only records of exactly this severity count, and the text may appear anywhere in the
        // message.
        for (auto const& record : logger->records)
            if (record.severity == severity && record.message.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// The base64 of a test certificate's DER bytes, as a pin is given.
std::string pinOf(std::string const& kind)
{
    std::string const pem = zvtest::readAll(zvtlstest::certificateFile(kind + ".pem"));
    std::string base64;
    // Skips the PEM header line and stops at the END marker, joining the base64 lines with their
    // line breaks removed.
    std::size_t const begin = pem.find('\n') + 1;
    for (char c : pem.substr(begin, pem.find("-----END") - begin))
        if (c != '\n')
            base64 += c;
    return base64;
}

struct PolicyCase
{
    char const* what;
    char const* certificate;
    char const* server;
    int mode;
    std::string pin{};
    bool answered;
    char const* record = ""; // the refusal's record
    Severity severity = Severity::Error;
};

TEST_F(TlsStack, EachCertificatePolicyAcceptsAndRefusesTheRightServers)
{
    std::string const mismatch = "public key from peer does not match expected public key, rejecting request";
    PolicyCase const cases[] = {
        {.what = "mode 0, self-signed", .certificate = "self", .server = "localhost", .mode = 0, .answered = true},
        {.what = "mode 0, other name", .certificate = "other", .server = "localhost", .mode = 0, .answered = true},
        {.what = "mode 1, self-signed",
         .certificate = "self",
         .server = "localhost",
         .mode = 1,
         .answered = false,
         .record = "SSLHandshake returned error status -98"},
        {.what = "mode 1, other name",
         .certificate = "other",
         .server = "localhost",
         .mode = 1,
         .answered = false,
         .record = "SSLHandshake returned error status -9843"},
        {.what = "mode 1, test CA", .certificate = "trusted", .server = "localhost", .mode = 1, .answered = true},
        {.what = "mode 1, IP literal", .certificate = "trusted", .server = "127.0.0.1", .mode = 1, .answered = true},
        {.what = "mode 2, same certificate",
         .certificate = "trusted",
         .server = "localhost",
         .mode = 2,
         .pin = pinOf("trusted"),
         .answered = true},
        {.what = "mode 2, re-issued on the same key",
         .certificate = "reissued",
         .server = "localhost",
         .mode = 2,
         .pin = pinOf("trusted"),
         .answered = true},
        {.what = "mode 2, self-signed on another name, empty pin",
         .certificate = "other",
         .server = "localhost",
         .mode = 2,
         .answered = true},
        {.what = "mode 2, another key",
         .certificate = "otherkey",
         .server = "localhost",
         .mode = 2,
         .pin = pinOf("trusted"),
         .answered = false,
         .record = mismatch.c_str(),
         .severity = Severity::Warning},
        {.what = "mode 2, a pin that is not base64",
         .certificate = "trusted",
         .server = "localhost",
         .mode = 2,
         .pin = "not base64 at all!",
         .answered = false,
         .record = "Failed to import expected certificate due to error ",
         .severity = Severity::Warning},
    };
    // Each case starts a fresh peer and a fresh stack and clears the log, so records from one case
    // cannot satisfy the next.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        logger->records.clear();
        TlsPeer peer(c.certificate, {}, kHello);
        ASSERT_TRUE(peer.ready());
        ZVHttpClientSocketSyncConnection stack(logger, false);
        ASSERT_EQ(stack.Initialize(target(c.server, peer.port(), c.mode, c.pin)), 0u);
        Answer answer(*stack.GetConnection());
        get(stack, answer);
        EXPECT_EQ(answer.ended, c.answered);
        EXPECT_EQ(answer.failed, !c.answered);
        // A refused server never sees a request: the handshake fails before the GET is sent.
        EXPECT_EQ(peer.log("request").size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(answer.body, "hello over tls");
        } else {
            EXPECT_TRUE(logged(c.record, c.severity)) << c.record;
            // Whatever the policy's own record, a refusal must also surface as an SSLHandshake
            // error.
            EXPECT_TRUE(logged("SSLHandshake", Severity::Error));
        }
    }
}

// After the mismatch the session must stay refused: a read that came later
// must not resume the handshake that the validator stopped.
TEST_F(TlsStack, ARefusedServerIsNeverTalkedTo)
{
    TlsPeer peer("otherkey", {}, kHello);
    ASSERT_TRUE(peer.ready());
    ZVHttpClientSocketSyncConnection stack(logger, false);
    ASSERT_EQ(stack.Initialize(target("localhost", peer.port(), 2, pinOf("trusted"))), 0u);
    Answer answer(*stack.GetConnection());
    get(stack, answer);
    ASSERT_TRUE(answer.failed);
    // A predicate that is never true pumps until nothing is pending or a pump fails, which gives
    // any late read a chance to resume the handshake.
    pump(stack, [] { return false; });
    // After the refusal the stack has torn itself down.
    EXPECT_FALSE(stack.IsInitialized());
    EXPECT_TRUE(peer.log("request").empty());
}

TEST_F(TlsStack, TheHostFieldNamesTheServerAndPortAsWritten)
{
    struct HostCase
    {
        char const* peerHost;
        char const* server;
        std::string host;
    };
    TlsPeer v4("trusted", {"--host", "127.0.0.1"}, kHello);
    TlsPeer v6("trusted", {"--host", "::1"}, kHello);
    ASSERT_TRUE(v4.ready());
    std::string const port4 = std::to_string(v4.port());
    std::vector<std::pair<HostCase, TlsPeer*>> cases = {
        {{"127.0.0.1", "localhost", "localhost:" + port4}, &v4},
        {{"127.0.0.1", "127.0.0.1", "127.0.0.1:" + port4}, &v4},
    };
    // The IPv6 case runs only when that peer came up.
    if (v6.ready())
        cases.push_back({{"::1", "::1", "[::1]:" + std::to_string(v6.port())}, &v6});
    for (auto const& [c, peer] : cases) {
        SCOPED_TRACE(c.server);
        ZVHttpClientSocketSyncConnection stack(logger, false);
        // Mode 0 accepted a certificate for another name in the policy test, so here the IP
        // literals connect whatever names the certificate carries.
        ASSERT_EQ(stack.Initialize(target(c.server, peer->port(), 0)), 0u);
        Answer answer(*stack.GetConnection());
        get(stack, answer);
        ASSERT_TRUE(answer.ended);
        // The peer logs headers as name and value pairs; the last request must carry the Host
        // value exactly, bracketed for IPv6.
        EXPECT_NE(peer->log("request").back().find("[\"Host\", \"" + c.host + "\"]"), std::string::npos);
    }
    // The rule the stack writes the field by, for the names no loopback
    // peer can listen on.
    EXPECT_EQ(::ZVHttpClientSocketSyncConnection::HostText("fe80::1%en0", 443), "[fe80::1]:443");
    EXPECT_EQ(::ZVHttpClientSocketSyncConnection::HostText("[::1]", 80), "[::1]:80");
}

// A 101 under TLS from the first byte changes nothing: the answer that
// follows it and the next request travel inside the same TLS session (the
// peer reads only TLS: one byte in clear would break its stream), and
// DisableSSL is refused.
TEST_F(TlsStack, ASwitchAnswerOnATlsConnectionSendsNothingInClear)
{
    // The first exchange answers with an interim 101 and then a fixed body; the second exchange
    // answers the next request.
    std::string const script =
        answering("{\"answer\": [{\"form\": \"interim\", \"status\": 101, \"reason\": \"Switching Protocols\", "
                  "\"headers\": [[\"Upgrade\", \"TLS/1.0\"], [\"Connection\", \"Upgrade\"]]}, "
                  "{\"form\": \"fixed\", \"body\": \"still inside\"}]}, "
                  "{\"answer\": [{\"form\": \"fixed\", \"body\": \"second\"}]}");
    TlsPeer peer("trusted", {}, script);
    ASSERT_TRUE(peer.ready());
    ZVHttpClientSocketSyncConnection stack(logger, false);
    ASSERT_EQ(stack.Initialize(target("localhost", peer.port())), 0u);
    Answer upgraded(*stack.GetConnection());
    get(stack, upgraded, "/upgrade", "TLS/1.0");
    EXPECT_EQ(upgraded.body, "still inside");
    // Returning 1 means the request to drop TLS was refused, and the next line checks that TLS is
    // still on.
    EXPECT_EQ(stack.DisableSSL(), 1);
    EXPECT_TRUE(stack.GetSSLStatusIf()->SSLIsEnabled());
    Answer after(*stack.GetConnection());
    get(stack, after, "/after");
    EXPECT_EQ(after.body, "second");
    EXPECT_EQ(peer.log("request").size(), 2u);
    // One handshake for two requests shows that both went through the same TLS session.
    EXPECT_EQ(peer.log("handshake").size(), 1u);
}

// Two failures in one pass schedule one teardown; the task manager says
// how many user tasks it dispatched.
TEST_F(TlsStack, TwoFailuresCauseOneTeardown)
{
    TlsPeer peer("trusted", {}, kHello);
    ASSERT_TRUE(peer.ready());
    ZVHttpClientSocketSyncConnection stack(logger, true);
    ASSERT_EQ(stack.Initialize(target("localhost", peer.port())), 0u);
    ASSERT_TRUE(stack.IsInitialized());
    logger->records.clear();
    // Two failures reported back to back, before any pump.
    stack.SSLFatalError();
    stack.SSLFatalError();
    // A single pass of the manager runs whatever the two failures scheduled.
    EXPECT_EQ(stack.GetIOController()->DoPendingIO(5, Token::none()), 0u);
    EXPECT_FALSE(stack.IsInitialized());
    int dispatched = 0;
    for (auto const& record : logger->records)
        dispatched += record.message.find("Dispatching user task") != std::string::npos ? 1 : 0;
    EXPECT_EQ(dispatched, 1);
    // The stack can be brought back up after the teardown and then answers normally.
    ASSERT_EQ(stack.Reinitialize(), 0u);
    Answer answer(*stack.GetConnection());
    get(stack, answer);
    EXPECT_EQ(answer.body, "hello over tls");
}

// A body that runs until the peer closes is whole when the peer ends TLS
// with close_notify; a TCP close without it fails the request.
TEST_F(TlsStack, ABodyReadUntilCloseEndsCleanlyOnlyWithCloseNotify)
{
    std::string const script = answering("{\"answer\": [{\"form\": \"until_close\", \"body\": \"to the end\"}]}");
    // The same script runs twice: once with the peer ending TLS properly and once with a bare TCP
    // close.
    for (char const* close : {"notify", "abrupt"}) {
        SCOPED_TRACE(close);
        logger->records.clear();
        bool const clean = std::string(close) == "notify";
        TlsPeer peer("trusted", {"--close", close}, script);
        ASSERT_TRUE(peer.ready());
        ZVHttpClientSocketSyncConnection stack(logger, false);
        ASSERT_EQ(stack.Initialize(target("localhost", peer.port())), 0u);
        Answer answer(*stack.GetConnection());
        get(stack, answer);
        EXPECT_EQ(answer.ended, clean);
        EXPECT_EQ(answer.failed, !clean);
        if (clean) {
            EXPECT_EQ(answer.body, "to the end");
        } else {
            // Without close_notify the body is not taken as complete, and the reason is logged as
            // an error.
            EXPECT_TRUE(logged("socket closed gracefully but SSL was not shut down", Severity::Error));
        }
    }
}

} // namespace vnttlspeertest
