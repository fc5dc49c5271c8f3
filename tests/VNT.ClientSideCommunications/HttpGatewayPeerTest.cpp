// The HTTP gateway and the request execution delegate against the security
// framework peer over loopback (free ports; no private network namespace).
#include "ChildProcess.h"
#include "ClientAuthenticator.h"
#include "CommunicationsError.h"
#include "EmptyAuthenticator.h"
#include "HttpClientServiceGatewayFactory.h"
#include "LoopbackListener.h"
#include "RequestExecutionDelegate.h"
#include "ResendRule.h"
#include "RootRequestMetaData.h"
#include "ScopedEnv.h"
#include "Service.h"
#include "ServiceRequest.h"
#include "ServiceRequestFactory.h"
#include "SyncStringWriter.h"
#include "TempDir.h"
#include "TlsTestKit.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using VNT::Cancellation::Token;
using Fields = std::map<std::string, std::string>;

// One "request" line of the peer's log. Headers are keyed by name, so a repeated name keeps only
// its last value.
struct LoggedRequest
{
    std::string method;
    std::string target;
    Fields headers;
    std::string body;
};

// By default the peer uses TLS, has no rules and takes no extra arguments; tests set only the
// fields that differ, using designated initializers.
struct PeerOptions
{
    bool tls = true;
    std::string rules = "[]";
    std::vector<std::string> extra = {};
};

class SecurityFrameworkPeer
{
public:
    explicit SecurityFrameworkPeer(PeerOptions const& options)
    {
        zvtest::writeFile(m_dir.file("rules.json"), options.rules);
        std::vector<std::string> argv{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/security_framework.py",
                                      "--host",       "127.0.0.1",
                                      "--base-path",  "/sf",
                                      "--script",     m_dir.file("rules.json"),
                                      "--cert-out",   m_dir.file("cert.b64"),
                                      "--log",        m_dir.file("log.jsonl"),
                                      "--ready-file", m_dir.file("ready")};
        // Without --tls the peer speaks plain HTTP, and the URL and certificate have to match
        // that, as RequestBodyReachesThePeer shows.
        if (options.tls)
            argv.push_back("--tls");
        // Extra arguments go last, for example --client or --cert/--key.
        argv.insert(argv.end(), options.extra.begin(), options.extra.end());
        m_process = std::make_unique<zvtest::PeerProcess>(argv, m_dir.file("ready"));
    }

    bool ready() const { return m_process->ready(); }
    unsigned port() const { return m_process->port(); }
    // Trailing line breaks are cut so the text can serve directly as an endpoint certificate.
    std::string certificate() const { return trimmed(zvtest::readAll(m_dir.file("cert.b64"))); }

    std::vector<std::string> events() const { return eventsOf(m_dir.file("log.jsonl")); }
    // Lines that fail to parse or whose event is not "request" are skipped. Headers are logged as
    // an array of [name, value] pairs.
    std::vector<LoggedRequest> requests() const
    {
        std::vector<LoggedRequest> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl"))) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (record.HasParseError() || std::string(record["event"].GetString()) != "request")
                continue;
            LoggedRequest request{
                record["method"].GetString(), record["target"].GetString(), {}, record["body"].GetString()};
            for (auto const& pair : record["headers"].GetArray())
                request.headers[pair[0].GetString()] = pair[1].GetString();
            found.push_back(request);
        }
        return found;
    }

private:
    // Only trailing CR and LF are removed: "abc\r\n" becomes "abc", and inner characters are kept.
    static std::string trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    // Collects the event name of each parsable line that has one, in log order. Tests use this to
    // see that no connection was logged.
    static std::vector<std::string> eventsOf(std::string const& file)
    {
        std::vector<std::string> names;
        for (auto const& line : zvtest::readLines(file)) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (!record.HasParseError() && record.HasMember("event"))
                names.push_back(record["event"].GetString());
        }
        return names;
    }

    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

// The id, name and namespace set here come back in the SF-Destination-* headers checked below. An
// empty certificate leaves the endpoint unpinned.
std::shared_ptr<IService> serviceAt(std::string const& url, std::string const& certificate)
{
    ServiceDto record;
    record.id = "svc-7";
    record.serviceName = "v1-echo";
    record.serviceNamespace = "default";
    record.endpointUrl = url;
    record.endpointCert = certificate;
    return Service::Create(record);
}

std::string urlOf(SecurityFrameworkPeer const& peer, std::string const& host = "127.0.0.1", bool tls = true)
{
    return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(peer.port()) + "/sf";
}

std::shared_ptr<IServiceGateway>
gatewayFor(std::shared_ptr<IService> service,
           UnregisteredCertificateTrust trust = UnregisteredCertificateTrust::SystemTrust)
{
    // The trust setting is passed to the factory; it defaults to the system's trust store.
    return HttpClientServiceGatewayFactory::Create(nullptr, false, trust)->Create(std::move(service));
}

// The base64 DER of a test certificate that the peer does not serve.
std::string otherCertificate()
{
    std::string body;
    for (auto const& line : zvtest::readLines(zvtlstest::certificateFile("trusted.pem")))
        if (line.rfind("-----", 0) != 0)
            body += line;
    return body;
}

// Requires the 8-4-4-4-12 layout: 36 characters, dashes at 8, 13, 18 and 23, lowercase hex
// elsewhere. An uppercase "A" fails.
bool isLowerGuid(std::string const& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Records the order of writer calls as text, for example "start;write;write;end;", and gathers
// every byte written.
class RecordingWriter : public ISyncWriter
{
public:
    void start() override { calls += "start;"; }
    void write(unsigned char const* data, unsigned long length) override
    {
        calls += "write;";
        body.append(reinterpret_cast<char const*>(data), length);
    }
    void end() override { calls += "end;"; }
    std::string calls;
    std::string body;
};

TEST(HttpGatewayPeer, PinnedHttpsCallCarriesTheJoinedPathAndEveryCorrelationField)
{
    SecurityFrameworkPeer const peer({});
    ASSERT_TRUE(peer.ready());
    auto const service = serviceAt(urlOf(peer), peer.certificate());
    auto const httpFactory = HttpClientServiceGatewayFactory::Create(nullptr, false);
    // The client id, client name and datacenter given here must come back as the SF-Source-* and
    // Datacenter-Id headers.
    auto const factory = ServiceRequestFactory::CreateInstance("client-3", "zvprintclient", "dc-1");
    struct Case
    {
        std::shared_ptr<IRootRequestMetaData> meta;
        char const* requestType;
        char const* infrastructure; // "" when absent
    } const cases[] = {
        {.meta = nullptr, .requestType = "ClientToService", .infrastructure = ""},
        {.meta = RootRequestMetaData::getInfrastructureMetaData("UpdateJwtToken"),
         .requestType = "UpdateJwtToken",
         .infrastructure = "true"},
        {.meta = RootRequestMetaData::getNonInfrastructureMetaData("FindServices"),
         .requestType = "FindServices",
         .infrastructure = ""},
    };
    for (auto const& c : cases) {
        // The path has no leading slash, and the gateway still joins it under the base path to
        // make "/sf/echo/a/b".
        auto const request = factory->Create("GET", "echo/a/b", "1", c.meta);
        RequestExecutionDelegate delegate(request, httpFactory, std::make_shared<EmptyAuthenticator>(),
                                          [request](std::shared_ptr<IServiceGateway> gateway, Token token) {
                                              return gateway->CallForString(request, token);
                                          });
        EXPECT_EQ(delegate(service, true, Token::none())->getHttpStatus(), 200);
    }
    auto const logged = peer.requests();
    // One logged request per case, in order, so logged[i] pairs with cases[i].
    ASSERT_EQ(logged.size(), std::size(cases));
    for (std::size_t i = 0; i < logged.size(); ++i) {
        // A copy is needed because operator[] inserts an empty value for a missing name; an absent
        // header therefore compares equal to "".
        Fields headers = logged[i].headers;
        EXPECT_EQ(logged[i].target, "/sf/echo/a/b");
        EXPECT_TRUE(isLowerGuid(headers["SF-Root-Correlation-Id"])) << headers["SF-Root-Correlation-Id"];
        EXPECT_TRUE(isLowerGuid(headers["SF-Request-Id"])) << headers["SF-Request-Id"];
        EXPECT_EQ(headers["SF-Root-Attempt"], "1");
        EXPECT_EQ(headers["SF-Root-Request-Type"], cases[i].requestType);
        EXPECT_EQ(headers["SF-Root-Request-Is-Infrastructure"], cases[i].infrastructure);
        EXPECT_EQ(headers["Contract-Version"], "1");
        EXPECT_EQ(headers["Datacenter-Id"], "dc-1");
        EXPECT_EQ(headers["SF-Source-Datacenter-Id"], "dc-1");
        EXPECT_EQ(headers["SF-Source-Client-Id"], "client-3");
        EXPECT_EQ(headers["SF-Source-Client-Name"], "zvprintclient");
        EXPECT_EQ(headers["SF-Destination-Service-Id"], "svc-7");
        EXPECT_EQ(headers["SF-Destination-Service-Name"], "v1-echo");
        EXPECT_EQ(headers["SF-Destination-Service-Namespace"], "default");
        EXPECT_EQ(headers["SF-Destination-Service-Is-Local-DC"], "true");
    }
    // Each new root request gets its own correlation id.
    EXPECT_NE(logged[0].headers.at("SF-Root-Correlation-Id"), logged[1].headers.at("SF-Root-Correlation-Id"));
}

TEST(HttpGatewayPeer, EveryAnsweredStatusComesBackAsAResponse)
{
    // The rules give /gone and /busy fixed answers; /echo has no rule and answers 200.
    SecurityFrameworkPeer const peer({.rules = R"([{"path": "/gone", "status": 404, "body": "no such"},
                                                   {"path": "/busy", "status": 503, "body": "later",
                                                    "headers": [["Retry-After", "3"]]}])"});
    ASSERT_TRUE(peer.ready());
    auto const gateway = gatewayFor(serviceAt(urlOf(peer), peer.certificate()));
    struct Case
    {
        char const* path;
        int status;
        char const* body; // "" when only the status is checked
    } const cases[] = {{"/gone", 404, "no such"}, {"/busy", 503, "later"}, {"/echo", 200, ""}};
    for (auto const& c : cases) {
        auto const response = gateway->CallForString(ServiceRequest::Create("GET", c.path, "1"), Token::none());
        ASSERT_NE(response, nullptr) << c.path;
        EXPECT_EQ(response->getHttpStatus(), c.status) << c.path;
        // An empty body text means the body is not compared.
        if (*c.body) {
            EXPECT_EQ(response->getBody(), c.body) << c.path;
        }
        EXPECT_TRUE(response->hasHeaderField("server")) << c.path;
    }
    // The lowercase name finds the field the peer sent as Retry-After, so lookup here does not
    // depend on case.
    EXPECT_EQ(gateway->CallForString(ServiceRequest::Create("GET", "/busy", "1"), Token::none())
                  ->getHeaderField("retry-after"),
              "3");
}

TEST(HttpGatewayPeer, AWrongPinReachesNoRequestLine)
{
    SecurityFrameworkPeer const peer({});
    ASSERT_TRUE(peer.ready());
    // The pinned certificate differs from the one the peer serves, so the TLS check fails.
    auto const gateway = gatewayFor(serviceAt(urlOf(peer), otherCertificate()));
    EXPECT_THROW(gateway->CallForString(ServiceRequest::Create("GET", "/echo", "1"), Token::none()),
                 CommunicationsError);
    // The failure comes before any request line, so the peer logs no request.
    EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpGatewayPeer, ClosedPortIsACommunicationsErrorAndASilentPeerATimeout)
{
    int port = 0;
    // held lives to the end of the test, keeping the port as holdClosedPort left it while the call
    // runs.
    ZVScopedFd const held = zvtest::holdClosedPort(port);
    auto const closed = gatewayFor(serviceAt("http://127.0.0.1:" + std::to_string(port) + "/sf", ""));
    EXPECT_THROW(closed->CallForString(ServiceRequest::Create("GET", "/echo", "1"), Token::none()),
                 CommunicationsError);

    SecurityFrameworkPeer const peer({.rules = R"([{"path": "/quiet", "silent": true}])"});
    ASSERT_TRUE(peer.ready());
    auto const request = ServiceRequest::Create("GET", "/quiet", "1");
    // The limit is just under one second.
    request->setCommunicationsTimeout(std::chrono::microseconds(999999));
    try {
        gatewayFor(serviceAt(urlOf(peer), peer.certificate()))->CallForString(request, Token::none());
        // Reached only if the silent peer's call returns instead of timing out.
        ADD_FAILURE() << "no time-out";
    } catch (VNT::Cancellation::TimeoutException const& error) {
        EXPECT_TRUE(std::string(error.what()).ends_with(".13")) << error.what();
    }
}

// Whether a failure may have reached the server decides whether the
// executor may send a POST elsewhere: only a made connection can carry it.
TEST(HttpGatewayPeer, AFailureSaysWhetherTheRequestMayHaveReachedTheServer)
{
    // The silent rule makes the peer accept /quiet and never answer.
    SecurityFrameworkPeer const peer({.rules = R"([{"path": "/quiet", "silent": true}])"});
    ASSERT_TRUE(peer.ready());
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    struct Case
    {
        char const* name;
        std::string url;
        std::string certificate;
        char const* path;
        bool mayHaveArrived;
    } const cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(closed) + "/sf", "", "/echo", false},
        // The handshake runs on the made connection and the client does not
        // tell its failure from a later one: counted, on the safe side, as
        // possibly arrived, though the peer saw nothing.
        {"wrong pin", urlOf(peer), otherCertificate(), "/echo", true},
        {"silent server", urlOf(peer), peer.certificate(), "/quiet", true},
    };
    for (Case const& c : cases) {
        auto const request = ServiceRequest::Create("POST", c.path, "1");
        request->setBody("charge account 42");
        request->setCommunicationsTimeout(std::chrono::seconds(1));
        try {
            gatewayFor(serviceAt(c.url, c.certificate))->CallForString(request, Token::none());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (std::exception const& error) {
            // A failure that may have reached the server carries the RequestMayHaveArrived type;
            // the cast tests for it.
            EXPECT_EQ(dynamic_cast<RequestMayHaveArrived const*>(&error) != nullptr, c.mayHaveArrived)
                << c.name << ": " << error.what();
        }
    }
    // The wrong pin failed before any request line and the closed port never connected, so only
    // the silent server logged a request.
    EXPECT_EQ(peer.requests().size(), 1u) << "only the silent server saw the request";
}

// An answer held in memory (a string answer, or a stream call's error body)
// is held to 16 MiB: one byte more ends the call with an error that says so,
// not with the whole body in memory. A successful stream is the caller's.
TEST(HttpGatewayPeer, AnAnswerHeldInMemoryLongerThanTheCapIsRefusedWithAClearError)
{
    // 16 * 1024 * 1024 = 16777216, the figure the error text names.
    std::size_t const cap = 16 * 1024 * 1024;
    std::string const repeat = R"(, "body": "a", "repeat": )";
    // Builds three rules: /full gives a body of exactly cap bytes, /over one byte more, and
    // /failed one byte more with status 500.
    SecurityFrameworkPeer const peer({.rules = R"([{"path": "/full", "status": 200)" + repeat + std::to_string(cap) +
                                               R"(}, {"path": "/over", "status": 200)" + repeat +
                                               std::to_string(cap + 1) + R"(}, {"path": "/failed", "status": 500)" +
                                               repeat + std::to_string(cap + 1) + "}]"});
    ASSERT_TRUE(peer.ready());
    auto const gateway = gatewayFor(serviceAt(urlOf(peer), peer.certificate()));

    auto const full = gateway->CallForString(ServiceRequest::Create("GET", "/full", "1"), Token::none());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getBody().size(), cap);
    auto const streamed = std::make_shared<RecordingWriter>();
    // A successful stream passes cap + 1 bytes to the writer with no limit applied.
    auto const large = gateway->CallForStream(ServiceRequest::Create("GET", "/over", "1"), streamed, Token::none());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->getHttpStatus(), 200);
    EXPECT_EQ(streamed->body.size(), cap + 1);

    struct Case
    {
        char const* path;
        // The two ways an answer is held in memory: a string call, and a stream call whose status
        // is a failure.
        std::function<void(std::shared_ptr<IServiceRequest>)> call;
    } const cases[] = {
        {"/over", [&](std::shared_ptr<IServiceRequest> r) { gateway->CallForString(r, Token::none()); }},
        {"/failed",
         [&](std::shared_ptr<IServiceRequest> r) {
             gateway->CallForStream(r, std::make_shared<RecordingWriter>(), Token::none());
         }},
    };
    for (Case const& c : cases) {
        try {
            c.call(ServiceRequest::Create("GET", c.path, "1"));
            ADD_FAILURE() << c.path << ": no error";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The answer to GET " + urlOf(peer) + c.path + " is larger than 16777216 bytes: refused.");
            // The refusal must not surface as a cancellation.
            EXPECT_EQ(dynamic_cast<VNT::Cancellation::OperationCancelledException const*>(&error), nullptr);
        }
    }
}

TEST(HttpGatewayPeer, AHeaderThatWouldBreakItsLineIsRefusedBeforeAnythingIsSent)
{
    SecurityFrameworkPeer const peer({});
    ASSERT_TRUE(peer.ready());
    auto const gateway = gatewayFor(serviceAt(urlOf(peer), peer.certificate()));
    struct Case
    {
        std::string name;
        std::string value;
    } const cases[] = {
        {"Authorization", "Bearer tok-secret\r\nX-Injected: 1"},
        {"X-Field", "tok-secret\n"},
        {"X-Field", std::string("tok-secret\0tail", 15)},
        {"X-Bad\r\nName", "tok-secret"},
    };
    for (auto const& c : cases) {
        auto const request = ServiceRequest::Create("GET", "/echo", "1");
        // The cases cover CR LF and a lone LF in a value, a NUL in a value, and CR LF in a name.
        request->addHeader(c.name, c.value);
        try {
            gateway->CallForString(request, Token::none());
            ADD_FAILURE() << "sent";
        } catch (std::invalid_argument const& error) {
            // The error text must not echo the header value.
            EXPECT_EQ(std::string(error.what()).find("tok-secret"), std::string::npos) << error.what();
        }
    }
    auto const events = peer.events();
    // No "connected" event means the refusal happened before any connection was made.
    EXPECT_EQ(std::count(events.begin(), events.end(), "connected"), 0);
}

TEST(HttpGatewayPeer, StreamedAnswersReachTheWriterOnlyWhenSuccessful)
{
    SecurityFrameworkPeer const peer({.rules = R"([{"path": "/broken", "status": 500, "body": "server fault"}])"});
    ASSERT_TRUE(peer.ready());
    auto const gateway = gatewayFor(serviceAt(urlOf(peer), peer.certificate()));

    auto const good = std::make_shared<RecordingWriter>();
    auto const ok = gateway->CallForStream(ServiceRequest::Create("GET", "/echo/s", "1"), good, Token::none());
    EXPECT_EQ(ok->getHttpStatus(), 200);
    EXPECT_EQ(ok->getErrorBody(), "");
    // At least one write falls between start and end.
    EXPECT_TRUE(good->calls.starts_with("start;write;")) << good->calls;
    EXPECT_TRUE(good->calls.ends_with("write;end;")) << good->calls;
    EXPECT_NE(good->body.find("/sf/echo/s"), std::string::npos) << good->body;

    auto const untouched = std::make_shared<RecordingWriter>();
    auto const failed = gateway->CallForStream(ServiceRequest::Create("GET", "/broken", "1"), untouched, Token::none());
    EXPECT_EQ(failed->getHttpStatus(), 500);
    EXPECT_EQ(failed->getErrorBody(), "server fault");
    // A failing status leaves the writer untouched; its body comes back through getErrorBody
    // instead.
    EXPECT_EQ(untouched->calls, "");
}

TEST(HttpGatewayPeer, RequestBodyReachesThePeer)
{
    SecurityFrameworkPeer const peer({.tls = false});
    ASSERT_TRUE(peer.ready());
    auto const request = ServiceRequest::Create("POST", "/echo", "1");
    request->setBody(std::string("grant=1&x=2"));
    auto const response =
        gatewayFor(serviceAt(urlOf(peer, "127.0.0.1", false), ""))->CallForString(request, Token::none());
    EXPECT_EQ(response->getHttpStatus(), 200);
    ASSERT_EQ(peer.requests().size(), 1u);
    // requests() parses the log again on each call.
    EXPECT_EQ(peer.requests()[0].body, "grant=1&x=2");
}

// Supplies a fixed id and name with a chosen secret. The peer is started to accept one id:secret
// pair.
class PeerClientCredentials : public IClientCredentials
{
public:
    explicit PeerClientCredentials(std::string secret) : m_secret(std::move(secret)) {}
    std::string getName() override { return "zvprintclient"; }
    std::string getId() override { return "client-9"; }
    std::string getSecret() override { return m_secret; }

private:
    std::string m_secret;
};

// The peer's token endpoint decodes the Basic field to id:secret and
// answers 401 to anything else; a 401 is final for Basic credentials.
TEST(HttpGatewayPeer, BasicCredentialsAreCheckedByTheTokenEndpoint)
{
    SecurityFrameworkPeer const peer({.extra = {"--client", "client-9:the-secret"}});
    ASSERT_TRUE(peer.ready());
    auto const service = serviceAt(urlOf(peer), peer.certificate());
    auto const httpFactory = HttpClientServiceGatewayFactory::Create(nullptr, false);
    struct Case
    {
        char const* secret;
        int status;
    } const cases[] = {{"the-secret", 200}, {"wrong", 401}};
    for (auto const& c : cases) {
        auto const request = ServiceRequest::Create("POST", "/v1/auth/clients/servicetokens", "1");
        request->addHeader("Content-Type", "application/x-www-form-urlencoded");
        request->setBody(std::string("grant_type=client_credentials&servicename=ssds"));
        RequestExecutionDelegate delegate(
            request, httpFactory,
            std::make_shared<ClientAuthenticator>(std::make_shared<PeerClientCredentials>(c.secret)),
            [request](std::shared_ptr<IServiceGateway> gateway, Token token) {
                return gateway->CallForString(request, token);
            });
        // The wrong secret gets a 401 that is not retried, so each case sends exactly one request.
        EXPECT_EQ(delegate(service, true, Token::none())->getHttpStatus(), c.status) << c.secret;
    }
    // Two cases and one send each make two logged requests.
    EXPECT_EQ(peer.requests().size(), 2u);
}

// Bearer "1", then "2" after a refusal.
class AlwaysRenewingAuthenticator : public IAuthenticator
{
public:
    // Each call raises the counter before building the header, so the first header says "Bearer 1"
    // and the next "Bearer 2".
    void AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService>, Token) override
    {
        request->addHeader("Authorization", "Bearer " + std::to_string(++m_issued));
    }
    bool AddFreshAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                Token token) override
    {
        AddAuthentication(std::move(request), std::move(service), std::move(token));
        // Always reporting a fresh credential lets the delegate send again after a 401.
        return true;
    }

private:
    int m_issued = 0;
};

TEST(HttpGatewayPeer, A401ThenSuccessIsTwoSendsWithTheirOwnRequestIds)
{
    // The rule answers 401 once, then the peer answers /echo normally.
    SecurityFrameworkPeer const peer({.rules = R"([{"path": "/echo", "times": 1, "status": 401}])"});
    ASSERT_TRUE(peer.ready());
    auto const request = ServiceRequest::Create("GET", "/echo", "1");
    RequestExecutionDelegate delegate(request, HttpClientServiceGatewayFactory::Create(nullptr, false),
                                      std::make_shared<AlwaysRenewingAuthenticator>(),
                                      [request](std::shared_ptr<IServiceGateway> gateway, Token token) {
                                          return gateway->CallForString(request, token);
                                      });
    EXPECT_EQ(delegate(serviceAt(urlOf(peer), peer.certificate()), false, Token::none())->getHttpStatus(), 200);
    auto const logged = peer.requests();
    ASSERT_EQ(logged.size(), 2u);
    // The resend is a separate send with its own request id and an attempt number one higher.
    EXPECT_NE(logged[0].headers.at("SF-Request-Id"), logged[1].headers.at("SF-Request-Id"));
    EXPECT_EQ(logged[0].headers.at("SF-Root-Attempt"), "1");
    EXPECT_EQ(logged[1].headers.at("SF-Root-Attempt"), "2");
    EXPECT_EQ(logged[0].headers.at("Authorization"), "Bearer 1");
    EXPECT_EQ(logged[1].headers.at("Authorization"), "Bearer 2");
    // Afterwards the request keeps only the last Authorization and Contract-Version; the SF-*
    // headers are not left on it.
    Fields left;
    request->getAllHeaderFields([&left](std::string const& name, std::string const& value) { left[name] = value; });
    EXPECT_EQ(left, (Fields{{"Authorization", "Bearer 2"}, {"Contract-Version", "1"}}));
}

// Without a registered certificate the system's trust store and the host
// name judge the server; only an explicit setting waives both.
TEST(HttpGatewayPeer, AnUnpinnedEndpointIsCheckedByTheSystemsTrustAndItsHostName)
{
    // For this test the system's trust store is replaced by the test CA file.
    zvtest::ScopedEnv const trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
    struct Case
    {
        char const* title;
        char const* kind; // the test certificate the peer serves; "" its own self-signed one
        UnregisteredCertificateTrust trust;
        bool answered;
    } const cases[] = {
        {"signed by a trusted CA for localhost", "trusted", UnregisteredCertificateTrust::SystemTrust, true},
        {"signed for another host name", "other", UnregisteredCertificateTrust::SystemTrust, false},
        {"self-signed", "", UnregisteredCertificateTrust::SystemTrust, false},
        {"self-signed, checks waived by the setting", "", UnregisteredCertificateTrust::Unchecked, true},
    };
    for (auto const& c : cases) {
        PeerOptions options;
        // A named kind makes the peer serve that certificate and key; an empty kind keeps its own
        // self-signed one.
        if (*c.kind)
            options.extra = {"--cert", zvtlstest::certificateFile(std::string(c.kind) + ".pem"), "--key",
                             zvtlstest::certificateFile(std::string(c.kind) + ".key")};
        SecurityFrameworkPeer const peer(options);
        ASSERT_TRUE(peer.ready()) << c.title;
        // The host "localhost" brings the host-name check into play, and the empty certificate
        // leaves the endpoint unpinned.
        auto const gateway = gatewayFor(serviceAt(urlOf(peer, "localhost"), ""), c.trust);
        auto const request = ServiceRequest::Create("GET", "/echo", "1");
        if (c.answered) {
            EXPECT_EQ(gateway->CallForString(request, Token::none())->getHttpStatus(), 200) << c.title;
        } else {
            EXPECT_THROW(gateway->CallForString(request, Token::none()), CommunicationsError) << c.title;
            // A rejected certificate stops the call before any request line reaches the peer.
            EXPECT_TRUE(peer.requests().empty()) << c.title;
        }
    }
}

} // namespace
