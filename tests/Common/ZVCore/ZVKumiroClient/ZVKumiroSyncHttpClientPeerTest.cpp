// The legacy request client, made by its factory on the shared pool,
// against the Kumiro server peer on the product's ports: how TLS starts on
// each, answers of other statuses, a large body in pieces, a kept-alive
// connection the server closed, a lost request on a fresh connection, and
// no secret in the trace.
#include "CountingReader.h"
#include "PeerRun.h"
#include "TlsTestKit.h"
#include "TraceFileFixture.h"
#include "ZVKumiroSyncConnectionPool.h"
#include "ZVKumiroSyncHttpClientFactory.h"
#include "ZVProtocolKeys.h"
#include "ZVSyncDataSources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using zvkumirotest::Peer;

namespace {

std::string const kRoutes = "\"routes\": [{\"path\": \"/jobs\", \"answer\": {\"body\": \"queued\"}}, "
                            "{\"path\": \"/queues/gone\", \"answer\": {\"status\": 404, \"body\": \"no such queue\", "
                            "\"headers\": [[\"X-Reason\", \"removed\"]]}}]";

class LegacyClientPeerTest : public zvtest::TraceFileTest
{
protected:
    void TearDown() override
    {
        expectNoSecretInTrace();
        zvtest::TraceFileTest::TearDown();
    }

    // The peer on the port, with a self-signed certificate: the client's
    // default certificate checks are off on the Kumiro ports.
    void start(unsigned short port, std::string const& upgrade, std::string const& extra = "")
    {
        peer.reset(); // frees the port first
        std::string const script = "{\"upgrade\": \"" + upgrade + "\", " + kRoutes + extra + "}";
        peer = std::make_unique<Peer>("kumiro_peer.py", script,
                                      std::vector<std::string>{"--host", "127.0.0.1", "--port", std::to_string(port),
                                                               "--cert-dir", zvtlstest::certificateFolder(), "--cert",
                                                               "self"});
        ASSERT_TRUE(peer->ready());
        pool = std::make_shared<ZVKumiroSyncConnectionPool>();
        factory = std::make_unique<ZVKumiroSyncHttpClientFactory>(pool);
    }
    std::unique_ptr<ZVKumiroSyncHttpClientIf> client(unsigned short port, unsigned long methods = 16)
    {
        ZVKumiroConnectionParameters settings("127.0.0.1", port);
        settings.AuthenticationProtocols(methods).LogonTimeout(5);
        return factory->Create(settings);
    }
    std::size_t count(char const* event, std::vector<std::string> const& texts = {}) const
    {
        return peer->log(event, texts).size();
    }
    void expectNoSecretInTrace() const
    {
        std::string trace;
        for (auto const& line : zvtest::readLines(path))
            trace += line + "\n";
        EXPECT_NE(trace.find("sending "), std::string::npos) << "the client traces its requests";
        for (std::string const& secret : {zvSystemPassPhrase(), zvParameterKey()})
            EXPECT_EQ(trace.find(secret), std::string::npos) << "a secret in the trace";
    }

    // A fresh pool for each peer, so that no connection outlives its server.
    std::shared_ptr<ZVKumiroSyncConnectionPool> pool;
    std::unique_ptr<ZVKumiroSyncHttpClientFactory> factory;
    std::unique_ptr<Peer> peer;
};

TEST_F(LegacyClientPeerTest, ThePortDecidesHowTlsStarts)
{
    struct
    {
        unsigned short port;
        char const* upgrade;
        unsigned long methods;
        bool tls;
        bool plainFirst;
        std::size_t logons;
    } const cases[] = {
        // Plain until the in-band switch.
        {2938, "offer", 16, true, true, 1},
        {2910, "first", 16, true, false, 1},
        // Settings left as they are: plain, and no logon asked for.
        {4940, "none", 0, false, true, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.port);
        start(c.port, c.upgrade);
        auto const legacy = client(c.port, c.methods);
        ASSERT_EQ(legacy->DoRequest("POST", "/jobs"), 0u);
        ASSERT_EQ(legacy->DoRequest("POST", "jobs"), 0u);
        EXPECT_EQ(count("request", {"\"path\": \"/jobs\"", c.tls ? "\"tls\": true" : "\"tls\": false"}), 2u);
        EXPECT_EQ(count("request", {"\"tls\": false"}) != 0, c.plainFirst);
        EXPECT_EQ(count("handshake"), c.tls ? 1u : 0u);
        EXPECT_EQ(count("logon", {"\"accepted\": true"}), c.logons);
        EXPECT_EQ(count("connected"), 1u) << "the second request reused the pooled connection";
    }
}

TEST_F(LegacyClientPeerTest, AnotherStatusGives108WithItsFieldsAndBody)
{
    start(4940, "none");
    ZVIOBuffer bytes(16, 16);
    ZVSyncMemoryWriter writer(bytes);
    auto const legacy = client(4940, 0);
    EXPECT_EQ(legacy->SetResponseBodyProcessor(&writer).DoRequest("GET", "/queues/gone"), 108u);
    EXPECT_EQ(legacy->GetResponseCode(), 404u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(bytes.data()), bytes.length()), "no such queue");
    std::string reason;
    EXPECT_TRUE(legacy->GetResponseHeader("x-reason", reason));
    EXPECT_EQ(reason, "removed");
}

TEST_F(LegacyClientPeerTest, ABodyOfOneMebibyteAndOneByteGoesInTwoPieces)
{
    constexpr unsigned long kSize = 1048577;
    start(2910, "first");
    for (bool const announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "chunked");
        zvkumiroclienttest::CountingReader reader(kSize, announced ? kSize : 0);
        auto const legacy = client(2910);
        legacy->SetRequestBodyProvider(&reader).SetAutomaticRequestCompression(false);
        ASSERT_EQ(legacy->DoRequest("PUT", "/jobs"), 0u);
        EXPECT_EQ(reader.pieces, (std::vector<unsigned long>{1048576, 1}));
        EXPECT_EQ(
            count("request", {"\"method\": \"PUT\"", "\"body_length\": 1048577",
                              announced ? "\"Content-Length\", \"1048577\"" : "\"Transfer-Encoding\", \"chunked\""}),
            1u);
    }
}

// The kept-alive connection the server closed after its answer carries the
// next request again on a new connection; a fresh connection that lost its
// request returns the failure without sending it twice.
TEST_F(LegacyClientPeerTest, OnlyARequestThatCannotHaveArrivedIsSentAgain)
{
    struct
    {
        char const* fault;
        unsigned long first;
        std::size_t requests;
        std::size_t connections;
    } const cases[] = {
        {"{\"on\": \"/jobs\", \"nth\": 1, \"action\": \"close_after_answer\"}", 0, 2, 2},
        {"{\"on\": \"/jobs\", \"nth\": 1, \"action\": \"drop\"}", 11, 2, 2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fault);
        start(4940, "none", std::string(", \"faults\": [") + c.fault + "]");
        auto const legacy = client(4940, 0);
        EXPECT_EQ(legacy->DoRequest("POST", "/jobs"), c.first);
        EXPECT_EQ(legacy->DoRequest("POST", "/jobs"), 0u);
        EXPECT_EQ(count("request", {"\"path\": \"/jobs\""}), c.requests);
        EXPECT_EQ(count("connected"), c.connections);
    }
}

// A byte a second keeps every wait short of its limit; the limit is the
// whole request's, so the request ends there as a time-out, the streamed
// answer not yet whole, and is not sent again.
TEST_F(LegacyClientPeerTest, AServerThatDribblesItsAnswerEndsTheRequestAtItsLimit)
{
    start(4940, "none", ", \"faults\": [{\"on\": \"/jobs\", \"action\": \"dribble\", \"seconds\": 1}]");
    ZVIOBuffer bytes(16, 16);
    ZVSyncMemoryWriter writer(bytes);
    auto const legacy = client(4940, 0);
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(legacy->SetTimeoutInSecondsForNextRequest(3).SetResponseBodyProcessor(&writer).DoRequest("POST", "/jobs"),
              11u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(legacy->GetIOErrorCode(), 13u);
    EXPECT_EQ(count("fault", {"\"action\": \"dribble\""}), 1u);
    EXPECT_EQ(count("request", {"\"path\": \"/jobs\""}), 1u);
    EXPECT_EQ(count("answered", {"\"step\": \"request\""}), 0u) << "the whole answer came";
}

} // namespace
