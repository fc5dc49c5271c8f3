// The blocking client against the scripted HTTP peer, whose request log
// shows what reached the server: URLs, header order, how bodies were framed,
// and how often a request was sent.
#include "PeerRun.h"
#include "ScopedEnv.h"
#include "TlsTestKit.h"
#include "VNTResultCodes.h"
#include "VNTZVKumiroSyncHttpClient.h"
#include "ZVSSLIO.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A namespace of its own, not an anonymous one: the suite is one unit, and
// the names this file takes from the second revision must not meet the
// first revision's of the same name in the other files.
namespace vnthttpclienttest {

using namespace VNTZVCore;
using zvkumirotest::Peer;

// A body of known bytes that announces a size of its own choosing, which
// may be a lie, and records the room it was offered on each read.
class BytesProvider final : public ZVSyncDataReaderIf
{
public:
    BytesProvider(std::string body, unsigned long announced) : m_body(std::move(body)), m_announced(announced) {}
    bool hasData() const override { return true; }
    unsigned long ResetDataReader() override
    {
        m_position = 0;
        ++resets;
        return m_announced;
    }
    bool ReadData(unsigned char* buffer, unsigned long& length) override
    {
        rooms.push_back(length);
        length = std::min<unsigned long>(length, m_body.size() - m_position);
        std::memcpy(buffer, m_body.data() + m_position, length);
        m_position += length;
        return length != 0;
    }

    std::vector<unsigned long> rooms;
    int resets = 0;

private:
    std::string m_body;
    unsigned long m_announced;
    std::size_t m_position = 0;
};

class Collector final : public ZVSyncDataWriterIf
{
public:
    explicit Collector(ZVKumiroSyncHttpClient const& client) : m_client(client) {}
    void StartData() override { statusAtStart = m_client.GetResponseCode(); }
    void WriteData(unsigned char const* data, unsigned long length) override
    {
        body.append(reinterpret_cast<char const*>(data), length);
    }
    void EndData() override { ended = true; }

    unsigned long statusAtStart = 0;
    std::string body;
    bool ended = false;

private:
    ZVKumiroSyncHttpClient const& m_client;
};

class NoConnectionPool final : public ZVKumiroSyncConnectionPoolIf
{
public:
    ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const&) override { return nullptr; }
    unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf*) override { return eRC_InvalidArgument; }
};

std::string okExchange(std::string const& body = "ok")
{
    return R"({"answer": [{"form": "fixed", "body": ")" + body + R"("}]})";
}

// One kept-alive connection answering n requests, then waiting.
std::string keepAlive(int n, std::string const& exchange = okExchange())
{
    std::string exchanges;
    for (int i = 0; i < n; ++i)
        exchanges += (i == 0 ? "" : ", ") + exchange;
    return R"({"connections": [{"exchanges": [)" + exchanges + R"(], "end": "wait"}]})";
}

std::string hexSha256(std::string const& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(data.data()), data.size(), digest);
    static char const hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest)
        text += std::string{hex[byte >> 4], hex[byte & 15]};
    return text;
}

std::string patterned(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7) % 253);
    return body;
}

ZVKumiroConnectionParameters local(Peer const& peer)
{
    return ZVKumiroConnectionParameters("127.0.0.1", peer.port());
}

TEST(VntSyncHttpClient, NormalisesTheBaseURL)
{
    struct Case
    {
        char const* given;
        char const* kept;
    } const cases[] = {{"/", ""}, {"", ""}, {"api/", "/api"}, {"/api", "/api"}, {"a/b/", "/a/b"}, {"//", "/"}};
    for (auto const& c : cases) {
        ZVKumiroSyncHttpClient client(nullptr, false, ZVKumiroConnectionParameters("127.0.0.1", 1), nullptr);
        EXPECT_EQ(client.SetBaseURL(c.given).GetBaseURL(), c.kept) << c.given;
    }
}

TEST(VntSyncHttpClient, JoinsBaseURLAndPathIntoTheRequestTarget)
{
    struct Case
    {
        char const* base;
        char const* path;
        char const* target;
    } const cases[] = {
        {"/", "services", "/services"}, {"api/", "/x", "/api/x"}, {"", "/a?b=1", "/a?b=1"}, {"api", "", "/api"},
        {"/v1/", "s/t", "/v1/s/t"},
    };
    Peer peer("http_peer.py", keepAlive(static_cast<int>(std::size(cases))));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    for (auto const& c : cases) {
        ASSERT_EQ(client.SetBaseURL(c.base).DoRequest("GET", c.path), eRC_Success) << c.base << " " << c.path;
        EXPECT_EQ(peer.log("request", {std::string("\"target\": \"") + c.target + "\""}).size(), 1u) << c.target;
    }
    EXPECT_EQ(peer.log("connected").size(), 1u);
}

TEST(VntSyncHttpClient, SendsHeaderFieldsInByteOrderAndForgetsThemAfterTheRequest)
{
    Peer peer("http_peer.py", keepAlive(2));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    client.AddRequestHeader("b", "3").AddRequestHeader("A", "1").AddRequestHeader("a", "x").AddRequestHeader("a", "2");
    ASSERT_EQ(client.DoRequest("GET", "/first"), eRC_Success);
    ASSERT_EQ(client.DoRequest("GET", "/second"), eRC_Success);

    auto const first = peer.log("request", {"/first"});
    ASSERT_EQ(first.size(), 1u);
    std::size_t const a = first[0].find(R"(["A", "1"])"), b = first[0].find(R"(["a", "2"])"),
                      c = first[0].find(R"(["b", "3"])");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(first[0].find(R"(["a", "x"])"), std::string::npos);
    EXPECT_EQ(peer.log("request", {"/second", R"(["b", "3"])"}).size(), 0u);
}

// A field the engine refuses (a line break in a value) refuses the whole
// request: nothing reaches the server, and the next request goes out
// without any part of the refused one.
TEST(VntSyncHttpClient, AHeaderFieldTheEngineRefusesRefusesTheRequest)
{
    for (char const* value : {"a\r\nInjected: 1", "a\nInjected: 1", "a\rInjected: 1"}) {
        Peer peer("http_peer.py", R"({"otherwise": {"exchanges": [)" + okExchange() + R"(], "end": "wait"}})");
        ASSERT_TRUE(peer.ready());
        ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
        client.AddRequestHeader("X-Fine", "1").AddRequestHeader("X-Split", value);
        EXPECT_EQ(client.DoRequest("GET", "/refused"), eRC_InvalidArgument);
        ASSERT_EQ(client.DoRequest("GET", "/next"), eRC_Success);
        auto const requests = peer.log("request");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].find("/next"), std::string::npos);
        EXPECT_EQ(requests[0].find("X-Fine"), std::string::npos);
        EXPECT_EQ(requests[0].find("Injected"), std::string::npos);
    }
}

TEST(VntSyncHttpClient, SendsAKnownLengthWithContentLengthAndAnUnknownOneChunked)
{
    struct Case
    {
        char const* what;
        std::size_t size;
        unsigned long announced;
        char const* framing;
    } const cases[] = {
        {"known-3MiB", 3 * 1048576, 3 * 1048576, R"(["Content-Length", "3145728"])"},
        {"unknown-3MiB", 3 * 1048576 + 5, 0, R"(["Transfer-Encoding", "chunked"])"},
        {"known-small", 10, 10, R"(["Content-Length", "10"])"},
    };
    Peer peer("http_peer.py", keepAlive(static_cast<int>(std::size(cases))));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    for (auto const& c : cases) {
        std::string const body = patterned(c.size);
        BytesProvider provider(body, c.announced);
        ASSERT_EQ(client.SetRequestBodyProvider(&provider).DoRequest("PUT", c.what), eRC_Success) << c.what;
        EXPECT_TRUE(std::all_of(provider.rooms.begin(), provider.rooms.end(), [](unsigned long room) {
            return room >= 1 && room <= 1048576;
        })) << c.what;
        std::string const target = std::string("\"target\": \"/") + c.what + "\"";
        EXPECT_EQ(peer.log("request", {target, c.framing, "\"body_sha256\": \"" + hexSha256(body) + "\"",
                                       "\"body_length\": " + std::to_string(c.size)})
                      .size(),
                  1u)
            << c.what;
    }
}

TEST(VntSyncHttpClient, ANonSuccessStatusGives108WithItsBodyAndHeaders)
{
    Peer peer("http_peer.py", keepAlive(1, R"({"answer": [{"form": "fixed", "status": 404, "reason": "Not Found",
                                "headers": [["X-Why", "gone"]], "body": "no such thing"}]})"));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    Collector collector(client);
    ASSERT_EQ(client.SetResponseBodyProcessor(&collector).DoRequest("GET", "/missing"), eRC_HttpStatusNotOK);
    EXPECT_EQ(client.GetResponseCode(), 404u);
    EXPECT_EQ(collector.statusAtStart, 404u);
    EXPECT_EQ(collector.body, "no such thing");
    EXPECT_TRUE(collector.ended);
    std::string why;
    EXPECT_TRUE(client.GetResponseHeader("X-Why", why));
    EXPECT_EQ(why, "gone");
    EXPECT_FALSE(client.GetResponseHeader("x-why", why));
    EXPECT_EQ(why, "");
}

TEST(VntSyncHttpClient, AChunkedAnswerReachesTheProcessorWhole)
{
    Peer peer("http_peer.py",
              keepAlive(1, R"({"answer": [{"form": "chunked", "chunks": [3, 5], "body": "0123456789abc"}]})"));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    Collector collector(client);
    ASSERT_EQ(client.SetResponseBodyProcessor(&collector).DoRequest("GET", "/c"), eRC_Success);
    EXPECT_EQ(collector.statusAtStart, 200u);
    EXPECT_EQ(collector.body, "0123456789abc");
    EXPECT_TRUE(collector.ended);
}

// The peer reads the request and answers only after the client gave up; a
// wait that ran out is never a reason to send again.
TEST(VntSyncHttpClient, ASilentPeerGives11WithTimeOutCodeAndNoSecondRequest)
{
    Peer peer("http_peer.py", keepAlive(1, R"({"delay": 4, "answer": [{"form": "fixed", "body": "late"}]})"));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncConnectionPool pool(nullptr);
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), &pool);
    // Make the connection a reused one first, so that only the time-out
    // rule forbids the retry.
    ASSERT_EQ(ZVKumiroSyncHttpClient(nullptr, false, local(peer), &pool).DoRequest("GET", "/warm"), eRC_Success);
    ASSERT_EQ(client.SetTimeoutInSecondsForNextRequest(1).DoRequest("GET", "/slow"), eRC_ConnectionFailed);
    EXPECT_EQ(client.GetIOErrorCode(), eRC_Timeout);
    EXPECT_EQ(client.GetResponseCode(), 0u);
    EXPECT_EQ(peer.log("request", {"/slow"}).size(), 1u);
}

// A byte a second keeps the connection from ever being idle for the limit;
// the limit is the whole request's, so the request ends there all the same,
// as a time-out, before the answer is out.
TEST(VntSyncHttpClient, AServerThatDribblesItsAnswerEndsTheRequestAtItsLimit)
{
    Peer peer("http_peer.py", keepAlive(1, R"({"piece_size": 1, "pause": 1.0,
                                                "answer": [{"form": "fixed", "body": "a dribbled answer"}]})"));
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    Collector collector(client);
    EXPECT_EQ(
        client.SetTimeoutInSecondsForNextRequest(3).SetResponseBodyProcessor(&collector).DoRequest("GET", "/drip"),
        eRC_ConnectionFailed);
    EXPECT_EQ(client.GetIOErrorCode(), eRC_Timeout);
    EXPECT_FALSE(collector.ended);
    EXPECT_TRUE(peer.log("answered").empty()) << "the whole answer came";
}

TEST(VntSyncHttpClient, TheTimeOutGoesBackTo15SecondsAfterARequest)
{
    Peer peer("http_peer.py",
              R"({"otherwise": {"exchanges": [{"delay": 2, "answer": [{"form": "fixed", "body": "ok"}]}],
                                "end": "wait"}})");
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    ASSERT_EQ(client.SetTimeoutInSecondsForNextRequest(1).DoRequest("GET", "/short"), eRC_ConnectionFailed);
    EXPECT_EQ(client.DoRequest("GET", "/default"), eRC_Success);
}

// The flag lasts one request: its connection closes and the next request
// builds a new one.
TEST(VntSyncHttpClient, ADisconnectRequestClosesThatConnectionOnly)
{
    Peer peer("http_peer.py",
              R"({"otherwise": {"exchanges": [)" + okExchange() + ", " + okExchange() + R"(], "end": "wait"}})");
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), nullptr);
    ASSERT_EQ(client.SetDisconnectAfterNextRequest(true).DoRequest("GET", "/last"), eRC_Success);
    ASSERT_EQ(client.DoRequest("GET", "/next"), eRC_Success);
    ASSERT_EQ(client.DoRequest("GET", "/again"), eRC_Success);
    EXPECT_EQ(peer.log("request", {"/last", "\"connection\": 1", R"(["Connection", "close"])"}).size(), 1u);
    EXPECT_EQ(peer.log("request", {"/next", "\"connection\": 2"}).size(), 1u);
    EXPECT_EQ(peer.log("request", {"/again", "\"connection\": 2"}).size(), 1u);
    EXPECT_TRUE(peer.log("request", {"/next", R"(["Connection", "close"])"}).empty());
}

// The server closed the kept-alive connection after its first answer. The
// keyed pool notices before lending it; the client's own pool lends it
// anyway and the client sends again on a new connection. Either way the
// server sees the request once.
TEST(VntSyncHttpClient, AStalePooledConnectionStillServesTheRequestOnce)
{
    std::string const script = R"({"connections": [{"exchanges": [)" + okExchange() + R"(], "end": "close"}],
                                   "otherwise": {"exchanges": [)" +
                               okExchange() + R"(], "end": "wait"}})";
    for (bool const keyed : {true, false}) {
        Peer peer("http_peer.py", script);
        ASSERT_TRUE(peer.ready());
        ZVKumiroSyncConnectionPool pool(nullptr);
        ZVKumiroSyncHttpClient client(nullptr, false, local(peer), keyed ? &pool : nullptr);
        ASSERT_EQ(client.DoRequest("GET", "/first"), eRC_Success);
        ASSERT_TRUE(peer.awaitLog("closed", {"\"connection\": 1"}));
        Collector collector(client);
        EXPECT_EQ(client.SetResponseBodyProcessor(&collector).DoRequest("POST", "/second"), eRC_Success) << keyed;
        EXPECT_EQ(collector.body, "ok");
        EXPECT_EQ(peer.log("request", {"/second"}).size(), 1u) << keyed;
        EXPECT_EQ(peer.log("request", {"/second", "\"connection\": 2"}).size(), 1u) << keyed;
    }
}

// The peer reads the POST and closes without a word; it would answer a
// second connection, so a wrong retry would succeed.
TEST(VntSyncHttpClient, APostThatFailsOnAFreshConnectionIsNeverSentTwice)
{
    Peer peer("http_peer.py", R"({"connections": [{"exchanges": [{"answer": [], "close_at": 0}]}],
                                  "otherwise": {"exchanges": [)" +
                                  okExchange() + R"(], "end": "wait"}})");
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncConnectionPool pool(nullptr);
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), &pool);
    BytesProvider provider("payment=1", 9);
    EXPECT_EQ(client.SetRequestBodyProvider(&provider).DoRequest("POST", "/pay"), eRC_ConnectionFailed);
    EXPECT_NE(client.GetIOErrorCode(), eRC_Timeout);
    EXPECT_EQ(peer.log("request", {"\"method\": \"POST\""}).size(), 1u);
    EXPECT_EQ(provider.resets, 1);
}

// The kept-alive connection breaks after the first bytes of the answer's
// status line: the server has read the request and may have acted on it,
// so it is never sent again, though no whole head came.
TEST(VntSyncHttpClient, AConnectionThatBreaksInTheAnswerHeadNeverSendsTheRequestAgain)
{
    Peer peer("http_peer.py", R"({"connections": [{"exchanges": [)" + okExchange() +
                                  R"(, {"answer": [{"form": "fixed", "body": "paid"}], "close_at": 11}]}],
                                  "otherwise": {"exchanges": [)" +
                                  okExchange() + R"(], "end": "wait"}})");
    ASSERT_TRUE(peer.ready());
    ZVKumiroSyncConnectionPool pool(nullptr);
    ZVKumiroSyncHttpClient client(nullptr, false, local(peer), &pool);
    ASSERT_EQ(client.DoRequest("GET", "/warm"), eRC_Success);
    BytesProvider provider("payment=1", 9);
    EXPECT_EQ(client.SetRequestBodyProvider(&provider).DoRequest("POST", "/pay"), eRC_ConnectionFailed);
    EXPECT_EQ(peer.log("request", {"/pay"}).size(), 1u);
    EXPECT_EQ(provider.resets, 1);
}

// A provider that delivers another length than announced fails the request,
// and its connection, left in the middle of a body, is not lent again.
TEST(VntSyncHttpClient, ABodyOfAnotherLengthThanAnnouncedFailsAndDropsTheConnection)
{
    struct Case
    {
        char const* what;
        std::string body;
        unsigned long announced;
    } const cases[] = {
        {"more", "0123456789", 5},
        {"less", "01234", 10},
        {"more in one read", patterned(2 * 1048576), 1048576 + 3},
    };
    for (auto const& c : cases) {
        Peer peer("http_peer.py",
                  R"({"otherwise": {"exchanges": [)" + okExchange() + ", " + okExchange() + R"(], "end": "wait"}})");
        ASSERT_TRUE(peer.ready());
        ZVKumiroSyncConnectionPool pool(nullptr);
        ZVKumiroSyncHttpClient client(nullptr, false, local(peer), &pool);
        ASSERT_EQ(client.DoRequest("GET", "/before"), eRC_Success);
        BytesProvider provider(c.body, c.announced);
        EXPECT_EQ(client.SetRequestBodyProvider(&provider).DoRequest("PUT", "/lying"), eRC_InvalidArgument) << c.what;
        EXPECT_EQ(provider.resets, 1) << c.what;
        ASSERT_EQ(client.DoRequest("GET", "/after"), eRC_Success) << c.what;
        EXPECT_EQ(peer.log("request", {"/after", "\"connection\": 2"}).size(), 1u) << c.what;
    }
}

TEST(VntSyncHttpClient, NoConnectionGives11)
{
    NoConnectionPool pool;
    ZVKumiroSyncHttpClient client(nullptr, false, ZVKumiroConnectionParameters("127.0.0.1", 1), &pool);
    EXPECT_EQ(client.DoRequest("GET", "/"), eRC_ConnectionFailed);
    EXPECT_EQ(client.GetResponseCode(), 0u);
}

TEST(VntSyncHttpClient, AServerThatCannotBeReachedGives11)
{
    ZVKumiroConnectionParameters unreachable("name.invalid", 80);
    ZVKumiroSyncHttpClient client(nullptr, false, unreachable, nullptr);
    EXPECT_EQ(client.DoRequest("GET", "/"), eRC_ConnectionFailed);
}

// TLS from the first byte through the pooled stack: a trusted server keeps
// one session for both requests; the certificate policy decides the rest.
TEST(VntSyncHttpClient, SpeaksTLSFromTheFirstByteUnderTheCertificatePolicy)
{
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
    struct Case
    {
        char const* certificate;
        int mode;
        unsigned long result;
    } const cases[] = {
        {"trusted", 1, eRC_Success},       {"self", 1, eRC_ConnectionFailed},  {"self", 0, eRC_Success},
        {"self", 3, eRC_ConnectionFailed}, {"self", -1, eRC_ConnectionFailed},
    };
    for (auto const& c : cases) {
        Peer peer("tls_peer.py", keepAlive(2),
                  {"--cert-dir", zvtlstest::certificateFolder(), "--cert", c.certificate, "--start", "first"});
        ASSERT_TRUE(peer.ready());
        ZVKumiroConnectionParameters parameters("localhost", peer.port());
        parameters.EnableSSL(true).CertificateValidationPolicy({.mode = c.mode, .certificate = ""});
        ZVKumiroSyncConnectionPool pool(nullptr);
        ZVKumiroSyncHttpClient client(nullptr, false, parameters, &pool);
        BytesProvider provider("tls body", 8);
        EXPECT_EQ(client.SetRequestBodyProvider(&provider).DoRequest("PUT", "/one"), c.result) << c.certificate;
        if (c.result != eRC_Success)
            continue;
        EXPECT_EQ(client.DoRequest("GET", "/two"), eRC_Success) << c.certificate;
        EXPECT_EQ(peer.log("handshake").size(), 1u) << c.certificate;
        EXPECT_EQ(peer.log("request", {"\"connection\": 1"}).size(), 2u) << c.certificate;
    }
}

// Over TLS a body goes out a step at a time as the peer takes it; bodies
// about and across the step's size, sized and chunked, arrive whole and in
// order at a peer that reads slowly.
TEST(VntSyncHttpClient, BodiesAcrossTheTlsStepArriveWholeAtASlowReader)
{
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
    std::size_t const step = ::ZVSSLIO::kPlaintextStep;
    struct Case
    {
        std::size_t size;
        bool sized;
    } const cases[] = {
        {.size = step - 1, .sized = true},       {.size = step, .sized = true},
        {.size = step + 1, .sized = true},       {.size = 4 * step + 1048576 + 7, .sized = true},
        {.size = 3 * step + 11, .sized = false},
    };
    std::string const slow =
        R"({"answer": [{"form": "fixed", "body": "ok"}], "read_piece": 100000, "read_pause": 0.01})";
    Peer peer("tls_peer.py", keepAlive(static_cast<int>(std::size(cases)), slow),
              {"--cert-dir", zvtlstest::certificateFolder(), "--start", "first"});
    ASSERT_TRUE(peer.ready());
    ZVKumiroConnectionParameters parameters("localhost", peer.port());
    parameters.EnableSSL(true).CertificateValidationPolicy({.mode = 1, .certificate = ""});
    ZVKumiroSyncConnectionPool pool(nullptr);
    ZVKumiroSyncHttpClient client(nullptr, false, parameters, &pool);
    for (auto const& c : cases) {
        std::string const target = "/put-" + std::to_string(c.size);
        SCOPED_TRACE(target);
        std::string const body = patterned(c.size);
        BytesProvider provider(body, c.sized ? c.size : 0);
        ASSERT_EQ(client.SetRequestBodyProvider(&provider).DoRequest("PUT", target), eRC_Success);
        EXPECT_EQ(peer.log("request", {"\"target\": \"" + target + "\"", "\"body_sha256\": \"" + hexSha256(body) + "\"",
                                       "\"body_length\": " + std::to_string(c.size)})
                      .size(),
                  1u);
    }
    EXPECT_EQ(peer.log("handshake").size(), 1u);
}

// The server's second exchange ends TLS with close_notify and goes on in
// clear, as a party on the path could: a forged answer, or bytes behind a
// body that runs to the close. Nothing after the close_notify is taken,
// the request owed an answer goes again on a fresh TLS connection, and the
// next request (with its credentials) never goes out in clear.
TEST(VntSyncHttpClient, AServersCloseNotifyEndsItsConnectionAndNothingPassesInClear)
{
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
    struct Case
    {
        char const* what;
        char const* second;
        char const* secondBody;
        char const* secondConnection;
    } const cases[] = {
        {"forged answer", R"({"answer": [], "then_plain": [{"form": "raw",
             "text": "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nFORGED"}]})",
         "ok", "\"connection\": 2"},
        {"body to the close", R"({"answer": [{"form": "until_close", "body": "to the end"}],
             "then_plain": [{"form": "raw", "text": "APPENDED"}]})",
         "to the end", "\"connection\": 1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer("tls_peer.py",
                  R"({"connections": [{"exchanges": [)" + okExchange() + ", " + c.second + R"(]}],
                      "otherwise": {"exchanges": [)" +
                      okExchange() + ", " + okExchange() + R"(], "end": "wait"}})",
                  {"--cert-dir", zvtlstest::certificateFolder(), "--start", "first"});
        ASSERT_TRUE(peer.ready());
        ZVKumiroConnectionParameters parameters("localhost", peer.port());
        parameters.EnableSSL(true).CertificateValidationPolicy({.mode = 1, .certificate = ""});
        ZVKumiroSyncConnectionPool pool(nullptr);
        ZVKumiroSyncHttpClient client(nullptr, false, parameters, &pool);
        ASSERT_EQ(client.DoRequest("GET", "/first"), eRC_Success);
        Collector second(client);
        EXPECT_EQ(client.SetResponseBodyProcessor(&second).DoRequest("GET", "/second"), eRC_Success);
        EXPECT_EQ(second.body, c.secondBody);
        EXPECT_EQ(peer.log("request", {"/second", c.secondConnection}).size(), 1u);
        Collector third(client);
        client.AddRequestHeader("Authorization", "Bearer secret-token");
        EXPECT_EQ(client.SetResponseBodyProcessor(&third).DoRequest("GET", "/third"), eRC_Success);
        EXPECT_EQ(third.body, "ok");
        EXPECT_EQ(peer.log("request", {"/third", "\"connection\": 1"}).size(), 0u);
        ASSERT_TRUE(peer.awaitLog("plain_after_tls", {"\"connection\": 1"}));
        EXPECT_EQ(peer.log("plain_after_tls", {"\"text\": \"\""}).size(), 1u) << peer.log("plain_after_tls")[0];
        EXPECT_EQ(peer.log("handshake").size(), 2u);
    }
}

} // namespace vnthttpclienttest
