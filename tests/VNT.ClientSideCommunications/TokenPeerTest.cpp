// Bearer tokens end to end against the security framework peer: the token
// client reaches its endpoint with the client's Basic credentials through
// the attempt a gateway makes on the "aa" service, and the bearer
// authenticator's tokens open a service that wants them.
#include "ChildProcess.h"
#include "ClientAuthenticator.h"
#include "DirectoryKeyValueStorage.h"
#include "HttpClientServiceGatewayFactory.h"
#include "JwtAuthenticator.h"
#include "OAuth2Exception.h"
#include "OAuth2ServiceGatewayClient.h"
#include "RequestExecutionDelegate.h"
#include "Service.h"
#include "ServiceRequestFactory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using VNT::Cancellation::Token;

// The token endpoint's path. It is used both in the grant request and in the peer rules that match
// it.
std::string const kTokenPath = "/v1/auth/clients/servicetokens";

// Gives a fixed name and id and a chosen secret. The peer is started with "client-1:s3cret", so
// only the default secret is accepted.
class TestCredentials : public IClientCredentials
{
public:
    explicit TestCredentials(std::string secret) : m_secret(std::move(secret)) {}
    std::string getName() override { return "print client"; }
    std::string getId() override { return "client-1"; }
    std::string getSecret() override { return m_secret; }

private:
    std::string m_secret;
};

// The attempt the failover gateway makes on the one service it picked.
class OneServiceGateway : public IServiceGateway
{
public:
    OneServiceGateway(std::shared_ptr<IService> service, std::shared_ptr<IHttpClientServiceGatewayFactory> http,
                      std::shared_ptr<IAuthenticator> authenticator)
        : m_service(std::move(service)), m_http(std::move(http)), m_authenticator(std::move(authenticator))
    {
    }

    // Runs one RequestExecutionDelegate attempt against the fixed service. The lambda passes the
    // same request to whichever gateway the delegate supplies. The result is null when the
    // response is not a string response.
    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          Token token) override
    {
        RequestExecutionDelegate attempt(request, m_http, m_authenticator,
                                         [request](std::shared_ptr<IServiceGateway> gateway, Token callToken) {
                                             return gateway->CallForString(request, callToken);
                                         });
        return std::dynamic_pointer_cast<IStringServiceResponse>(attempt(m_service, true, token));
    }
    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest>,
                                                          std::shared_ptr<ISyncWriter>, Token) override
    {
        // Every call in these tests goes through CallForString.
        throw std::logic_error("not used here");
    }

private:
    std::shared_ptr<IService> m_service;
    std::shared_ptr<IHttpClientServiceGatewayFactory> m_http;
    std::shared_ptr<IAuthenticator> m_authenticator;
};

std::shared_ptr<IService> serviceAt(unsigned port, std::string name)
{
    ServiceDto record;
    record.id = name + "-1";
    record.serviceName = std::move(name);
    record.endpointUrl = "http://127.0.0.1:" + std::to_string(port);
    return Service::Create(record);
}

class TokenPeerTest : public testing::Test
{
protected:
    // The peer with these rules (JSON list), the token client with this secret.
    // A peer started before is stopped first, its ready file gone with it.
    void start(std::string const& rules, std::string const& secret = "s3cret")
    {
        // The old peer is stopped and its ready file removed before the new peer starts, so the
        // readiness check cannot read a stale file.
        m_peer.reset();
        std::filesystem::remove(m_dir.file("ready"));
        zvtest::writeFile(m_dir.file("rules.json"), rules);
        // Port 0 lets the peer choose its own port; the test reads it back through m_peer->port().
        m_peer = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--port", "0",
                                     "--client", "client-1:s3cret", "--log", m_dir.file("peer.log"), "--script",
                                     m_dir.file("rules.json"), "--ready-file", m_dir.file("ready")},
            m_dir.file("ready"));
        // ASSERT_TRUE in a void function only returns from start, so the calling test goes on
        // without a token client.
        ASSERT_TRUE(m_peer->ready());
        auto const aa = std::make_shared<OneServiceGateway>(
            serviceAt(m_peer->port(), "aa"), m_http,
            std::make_shared<ClientAuthenticator>(std::make_shared<TestCredentials>(secret)));
        // The token client reaches the token endpoint only through the "aa" gateway, which
        // authenticates with the test credentials.
        m_tokens = std::make_shared<OAuth2ServiceGatewayClient>(aa, m_requests, kTokenPath, nullptr);
    }
    std::shared_ptr<JwtAuthenticator> authenticator(TokenRefreshTiming timing = quiet())
    {
        // The token cache lives in folder(), which is the same directory the stale-token test
        // seeds.
        return std::make_shared<JwtAuthenticator>(m_tokens, folder(), 10s, nullptr, std::move(timing));
    }
    static TokenRefreshTiming quiet()
    {
        // The 24-hour step keeps any refresh from running during a test.
        return {.random = [] { return 719u; }, .step = std::chrono::hours(24)};
    }
    // A call of the service "v1-print" through a gateway with the bearer authenticator.
    int callService(std::shared_ptr<IAuthenticator> bearer, std::string const& path = "/echo/job")
    {
        // A fresh gateway is built for each call, while the bearer authenticator is shared across
        // calls, so its token cache carries over.
        OneServiceGateway gateway(serviceAt(m_peer->port(), "v1-print"), m_http, std::move(bearer));
        return gateway.CallForString(m_requests->Create("GET", path, "1"), Token::none())->getHttpStatus();
    }
    // The peer's log lines that hold every one of the texts.
    std::vector<std::string> logged(std::vector<std::string> const& texts)
    {
        std::vector<std::string> found;
        // A line is kept only when it contains every text. An empty list keeps every line, which
        // the stale-token test uses to walk the log in order.
        for (std::string const& line : zvtest::readLines(m_dir.file("peer.log")))
            if (std::all_of(texts.begin(), texts.end(),
                            [&](std::string const& text) { return line.find(text) != std::string::npos; }))
                found.push_back(line);
        return found;
    }
    std::string folder() const { return m_dir.path() + "/aa_token"; }

    // m_dir is declared before m_peer, so it is destroyed after the peer has stopped.
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
    std::shared_ptr<IHttpClientServiceGatewayFactory> m_http = HttpClientServiceGatewayFactory::Create(nullptr, false);
    std::shared_ptr<IServiceRequestFactory> m_requests =
        ServiceRequestFactory::CreateInstance("client-1", "print client", "dc-1");
    std::shared_ptr<IOAuth2Client> m_tokens;
};

// Every path under /echo needs a token for the service "v1-print".
std::string const kServiceWantsToken = R"([{"path": "/echo", "prefix": true, "require_token": "v1-print"}])";

TEST_F(TokenPeerTest, TheFirstCallFetchesATokenWithBasicCredentialsTheSecondUsesTheCache)
{
    start(kServiceWantsToken);
    auto const bearer = authenticator();
    EXPECT_EQ(callService(bearer), 200);
    EXPECT_EQ(callService(bearer), 200);

    // Exactly one token event proves that the second call used the cached token.
    auto const tokens = logged({R"("event": "token")", R"("mode": "clients")", R"("client": "client-1")"});
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_NE(tokens[0].find(R"("service": "v1-print")"), std::string::npos);
    auto const grants = logged({R"("event": "request")", R"("path": ")" + kTokenPath,
                                R"("body": "grant_type=client_credentials&servicename=v1-print")"});
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_NE(grants[0].find(R"(["Content-Type", "application/x-www-form-urlencoded"])"), std::string::npos);
    EXPECT_EQ(logged({R"("path": "/echo/job")", R"("bearer": "valid")"}).size(), 2u);
}

TEST_F(TokenPeerTest, ARefusedCachedTokenBringsAFreshOneAndOneResend)
{
    start(kServiceWantsToken);
    JwtCachedToken stale;
    // The entry was refreshed an hour ago and lives 7200 s, so it still looks valid for another
    // hour. It is therefore sent without being refreshed, and the peer does not know it.
    stale.lastRefreshed =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - 1h);
    stale.token.access_token = "not-issued-here";
    stale.token.expires_in = 7200;
    stale.servicename = "v1-print";
    DirectoryKeyValueStorage(folder()).save("v1-print", VNT::ObjectMapping::SerializeToJSON(stale));
    auto const bearer = authenticator();

    EXPECT_EQ(callService(bearer), 200);

    std::vector<std::string> events;
    // The log is walked in order, turning each /echo/job request and each token event into one
    // entry. The expected order is a refused call, a fetch, and one resend.
    for (std::string const& line : logged({})) {
        if (line.find(R"("path": "/echo/job")") != std::string::npos)
            events.push_back(line.find(R"("bearer": "unknown")") != std::string::npos ? "unknown" : "valid?");
        if (line.find(R"("event": "token")") != std::string::npos)
            events.push_back("token");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"unknown", "token", "valid?"}));
    EXPECT_EQ(logged({R"("path": "/echo/job")", R"("bearer": "valid")"}).size(), 1u);
}

TEST_F(TokenPeerTest, AServiceNameReachesTheTokenEndpointEncodedAndArrivesWhole)
{
    start("[]");
    // The service name holds '/', '?', '&', '=', CR LF and a space. For example, "a/b" is sent as
    // "a%2Fb" and "\r\n" as "%0D%0A", yet the peer logs the name unchanged.
    OAuth2Token const token = m_tokens->GetToken("a/b?c&d=e\r\nX: y", nullptr, Token::none());
    EXPECT_FALSE(token.access_token.empty());
    EXPECT_EQ(logged({R"("event": "token")", R"("service": "a/b?c&d=e\r\nX: y")"}).size(), 1u);
    EXPECT_EQ(logged({R"("body": "grant_type=client_credentials&servicename=a%2Fb%3Fc%26d%3De%0D%0AX%3A%20y")"}).size(),
              1u);
}

TEST_F(TokenPeerTest, AWrongSecretIsTheOAuth2ErrorOfTheAnswer)
{
    // The client is given "wrong" while the peer expects "s3cret", so the grant is refused and
    // what() is the answer's error code.
    start("[]", "wrong");
    try {
        m_tokens->GetToken("v1-print", nullptr, Token::none());
        FAIL() << "no exception";
    } catch (OAuth2Exception const& error) {
        EXPECT_STREQ(error.what(), "invalid_client");
    }
}

// An answer that is no OAuth2 error, or one without its "error" code, is
// told by its status and what its body held.
TEST_F(TokenPeerTest, AnAnswerWithoutAnErrorCodeIsARuntimeErrorNamingStatusAndBody)
{
    // Each case gives one token answer and the exact message expected for it.
    struct Case
    {
        char const* name;
        std::string rule; // the peer's answer to the token request
        char const* what;
    };
    Case const cases[] = {
        {"an html page", R"("status": 500, "body": "<html>down</html>")",
         "OAuth2 request failed with response code 500 and response body <html>down</html>"},
        {"no error code", R"("status": 400, "json": {"error_description": "bad grant"})",
         R"(OAuth2 request failed with response code 400 and response body {"error_description": "bad grant"})"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // For example, the first case builds [{"path": "/v1/auth/clients/servicetokens", "status":
        // 500, "body": "<html>down</html>"}]. Each call to start restarts the peer with that rule.
        start(R"([{"path": ")" + kTokenPath + R"(", )" + c.rule + "}]");
        try {
            m_tokens->GetToken("v1-print", nullptr, Token::none());
            ADD_FAILURE() << "no exception";
        } catch (OAuth2Exception const&) {
            ADD_FAILURE() << "not an OAuth2 answer";
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), c.what);
        }
    }
}

TEST_F(TokenPeerTest, DestructionJoinsAtOnceWhileARefreshHangsAtThePeer)
{
    // The first grant is answered, every later one never.
    start(R"([{"path": ")" + kTokenPath + R"(", "times": 1}, {"path": ")" + kTokenPath + R"(", "silent": true}])");
    // The 10 ms step makes the refresh run soon after the first token is fetched.
    auto bearer = authenticator({.random = [] { return 5u; }, .step = 10ms});
    EXPECT_EQ(callService(bearer), 200);
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    // Waits up to 5 s for the peer to log that it has left a refresh request unanswered.
    while (logged({R"("event": "silent")"}).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(logged({R"("event": "silent")"}).empty());

    auto const started = std::chrono::steady_clock::now();
    // The test drops its own reference here, and destruction must finish within 1 s even though a
    // refresh is stuck at the peer.
    bearer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

} // namespace
