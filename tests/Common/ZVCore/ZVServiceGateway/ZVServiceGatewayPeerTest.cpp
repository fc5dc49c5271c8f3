// The gateway request clients end to end: the client library built on a
// security root that points at the security framework peer (a free port),
// the gateway pool and client factory over it, and the request kinds over
// the clients. Every test also checks that no secret the peer handed out or
// was given reaches the trace file or the library's log.
#include "ChildProcess.h"
#include "ClientCommunications.h"
#include "LibraryParameters.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"
#include "ZVServiceGatewayGetToMemory.h"
#include "ZVServiceGatewayHttpClientFactory.h"
#include "ZVServiceGatewayPool.h"
#include "ZVStringConv.h"
#include "ZVTestSecurityRoot.h"
#include "ZVTrace.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;

// "zvprint" is found by name, host and namespace; "by-id" registered under a
// host this machine cannot resolve, so only the configured name reaches it.
char const kDirectory[] = R"({"services": [
    {"serviceName": "ssds"},
    {"serviceName": "aa", "properties": [{"key": "AaSigningCert", "value": "AA-CERT"}]},
    {"serviceName": "zvprint", "serviceHostname": "127.0.0.1", "serviceNamespace": "Zarvelin",
     "endpointUrl": "{self}/echo"},
    {"serviceName": "zvother", "id": "by-id", "serviceHostname": "elsewhere.invalid",
     "endpointUrl": "http://elsewhere.invalid:{port}/echo"}]})";

// Gathers every message the library logs, one per line. The mutex guards the text against logging
// from other threads. loggingEnabled accepts every severity, so nothing is filtered before log.
class RecordingLogger final : public VNT::LibraryLogger::ILogger
{
public:
    bool loggingEnabled(Severity) override { return true; }
    void log(char const*, unsigned long, char const*, Severity, std::string const& message) override
    {
        std::lock_guard<std::mutex> const hold(m_mutex);
        m_text += message + "\n";
    }
    std::string text()
    {
        std::lock_guard<std::mutex> const hold(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// Passes each call to the library's own gateway factory and counts the gateways made through
// either overload. The count is atomic so it can be read while other threads increment it.
class CountingGatewayFactory final : public IServiceGatewayFactory
{
public:
    explicit CountingGatewayFactory(std::shared_ptr<IServiceGatewayFactory> real) : m_real(std::move(real)) {}
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder) override
    {
        ++made;
        return m_real->MakeServiceGateway(finder);
    }
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder,
                                                        std::shared_ptr<IServiceIteratePolicy> policy) override
    {
        ++made;
        return m_real->MakeServiceGateway(finder, policy);
    }
    std::atomic<int> made{0};

private:
    std::shared_ptr<IServiceGatewayFactory> m_real;
};

// One request taken from the peer's log: its path and its headers.
struct Logged
{
    std::string path;
    std::map<std::string, std::string> headers;
};

class GatewayPeerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tracing at trace severity sends every client line to trace.log, which TearDown then
        // searches.
        ASSERT_EQ(ZVTrace::startTracing(A2Wstring(m_dir.file("trace.log")), eZVSeverityTrace, true), 0);
    }
    void TearDown() override
    {
        // Shutting tracing down before the search means the trace file is complete when it is
        // read.
        ZVTrace::finalShutdown();
        expectNoSecretTraced();
    }

    // Each test calls start once with its peer rules. The peer listens on port 0, a free port it
    // reports through port(). The security root needs that port, so the library is created only
    // once the peer is ready.
    void start(std::string const& rules)
    {
        zvtest::writeFile(m_dir.file("directory.json"), kDirectory);
        zvtest::writeFile(m_dir.file("rules.json"), rules);
        // The peer's client pair, id-a and secret-a, matches the one that securityRoot enrols. The
        // ready file appears once the peer listens.
        m_peer = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--port", "0",
                                     "--client", "id-a:secret-a", "--log", m_dir.file("peer.log"), "--directory",
                                     m_dir.file("directory.json"), "--script", m_dir.file("rules.json"), "--ready-file",
                                     m_dir.file("ready")},
            m_dir.file("ready"));
        ASSERT_TRUE(m_peer->ready());
        m_library = Create(securityRoot());
        // Waits until the cached service list names "ssds", which shows the library has fetched
        // the peer's directory.
        ASSERT_TRUE(zvtest::eventually([&] {
            return zvtest::readAll(m_dir.file("cache/v1-service.cache-p")).find(R"("ssds")") != std::string::npos;
        }));
        // The refreshed list is written to the file just before the library
        // starts using it; a lookup in between would still address the seed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_gateways = std::make_shared<CountingGatewayFactory>(m_library->getServiceGatewayFactory());
        // The pool resolves every set of settings to the "zvprint" service and makes its gateways
        // through the counting factory.
        auto const pool = std::make_shared<ZVServiceGatewayPool>(
            [](ZVKumiroConnectionParametersIf const&) { return std::string("zvprint"); },
            m_library->getServiceFinderFactory(), m_gateways);
        m_factory = std::make_unique<ZVServiceGatewayHttpClientFactory>(pool, m_library->getServiceRequestFactory());
    }

    ZVServiceGatewayGetToMemory getter(ZVKumiroConnectionParametersIf const& settings)
    {
        // Each call makes a new client from the factory; equal settings may still share a gateway.
        return ZVServiceGatewayGetToMemory(m_factory->Create(settings));
    }

    // The requests that reached the called service (not the directory's).
    std::vector<Logged> serviceRequests() const
    {
        // Reads peer.log as JSON lines and skips lines that fail to parse and events other than
        // "request". It keeps only paths that start with "/echo", which leaves out the directory
        // and token calls.
        std::vector<Logged> found;
        for (auto const& line : zvtest::readLines(m_dir.file("peer.log"))) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (record.HasParseError() || std::string(record["event"].GetString()) != "request")
                continue;
            Logged request{record["path"].GetString(), {}};
            if (request.path.rfind("/echo", 0) != 0)
                continue;
            for (auto const& pair : record["headers"].GetArray())
                request.headers[pair[0].GetString()] = pair[1].GetString();
            found.push_back(request);
        }
        return found;
    }

    ZVKumiroConnectionParameters m_settings{"127.0.0.1", 2910};

private:
    // The bootstrap points at the peer's port with a seed certificate, and the enrolled client
    // matches the peer's id-a and secret-a.
    LibraryParameters securityRoot()
    {
        std::string const root = m_dir.file("root");
        zvtest::ZVTestSecurityRoot(root)
            .writeBootstrap("http://127.0.0.1:" + std::to_string(m_peer->port()) + "/", "SEED-CERT")
            .writeDatacenterId("dc-7")
            .enrolClient("client-a", "id-a", "secret-a");
        LibraryParameters parameters("client-a");
        parameters.setVntSecurityRootFolder(root);
        parameters.setCommonConfigFilePath(root + "/common.config");
        parameters.setCacheFolder(m_dir.file("cache"));
        parameters.setLogger(m_logger);
        return parameters;
    }

    // The secrets are the client secret plus every access token the peer logged handing out. At
    // least one token must have been fetched, and the trace must contain "sending GET", so an
    // empty or unused trace cannot pass.
    void expectNoSecretTraced()
    {
        std::vector<std::string> secrets = {"secret-a"};
        for (auto const& line : zvtest::readLines(m_dir.file("peer.log"))) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (!record.HasParseError() && std::string(record["event"].GetString()) == "token")
                secrets.push_back(record["access_token"].GetString());
        }
        EXPECT_GT(secrets.size(), 1U) << "the client fetched a token";
        std::string const traced = zvtest::readAll(m_dir.file("trace.log"));
        std::string const logged = m_logger->text();
        EXPECT_NE(traced.find("sending GET"), std::string::npos) << "the trace file holds the client's lines";
        for (auto const& secret : secrets) {
            EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
            EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
        }
    }

    zvtest::TempDir m_dir;
    std::shared_ptr<RecordingLogger> m_logger = std::make_shared<RecordingLogger>();
    std::unique_ptr<zvtest::PeerProcess> m_peer;
    std::shared_ptr<IClientCommunications> m_library;

protected:
    std::shared_ptr<CountingGatewayFactory> m_gateways;
    std::unique_ptr<ZVServiceGatewayHttpClientFactory> m_factory;
};

// A 500 answer gives 108, yet the raw status and the error body stay readable.
TEST_F(GatewayPeerTest, ServerErrorGives108WithTheErrorBody)
{
    start(R"([{"path": "/echo/jobs", "status": 500, "body": "queue broke"}])");
    auto memory = getter(m_settings);
    EXPECT_EQ(memory.DoRequest("GET", "/jobs", 0, nullptr, false, 15), 108UL);
    EXPECT_EQ(memory.GetResponseCode(), 500UL);
    EXPECT_EQ(std::string(memory.GetResponseData(), memory.GetResponseDataSize()), "queue broke");
}

// An ETag passed to SetIfNoneMatchesForNextRequest goes out as If-None-Match on the next request
// only. The first and third requests carry none.
TEST_F(GatewayPeerTest, GivenETagIsSentOnceAsIfNoneMatch)
{
    start(R"([{"path": "/echo/logo", "headers": [["ETag", "\"v3\""]]}])");
    auto memory = getter(m_settings);
    ASSERT_EQ(memory.DoRequest("GET", "/logo", 0, nullptr, false, 15), 0UL);
    ASSERT_STREQ(memory.GetETagFromLastResponse(), "\"v3\"");
    memory.SetIfNoneMatchesForNextRequest(memory.GetETagFromLastResponse());
    ASSERT_EQ(memory.DoRequest("GET", "/logo", 0, nullptr, false, 15), 0UL);
    ASSERT_EQ(memory.DoRequest("GET", "/logo", 0, nullptr, false, 15), 0UL);

    auto const sent = serviceRequests();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0].headers.count("If-None-Match"), 0U);
    EXPECT_EQ(sent[1].headers.at("If-None-Match"), "\"v3\"");
    EXPECT_EQ(sent[2].headers.count("If-None-Match"), 0U);
}

// The two clients with equal settings share one gateway, and the one on another port gets a
// second. So made is 2 while three requests reach the service.
TEST_F(GatewayPeerTest, ClientsWithEqualSettingsShareOneGateway)
{
    start("[]");
    ZVKumiroConnectionParameters other("127.0.0.1", 2911);
    for (auto const* settings : {&m_settings, &m_settings, &other}) {
        auto memory = getter(*settings);
        EXPECT_EQ(memory.DoRequest("GET", "/ping", 0, nullptr, false, 15), 0UL) << settings->Port();
    }
    EXPECT_EQ(m_gateways->made, 2);
    EXPECT_EQ(serviceRequests().size(), 3U);
}

// Setting a service id still reaches the peer's /echo endpoint, because the by-id entry's own host
// cannot resolve. One request arrives at /echo/jobs.
TEST_F(GatewayPeerTest, ServiceFoundByIdIsReachedUnderTheConfiguredServerName)
{
    start("[]");
    m_settings.ServiceId("by-id");
    auto memory = getter(m_settings);
    EXPECT_EQ(memory.DoRequest("GET", "/jobs", 0, nullptr, false, 15), 0UL);
    auto const sent = serviceRequests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].path, "/echo/jobs");
}

// The peer waits 5 seconds but the last DoRequest argument allows 1. The result and the IO error
// code are both 11, and no response data is kept.
TEST_F(GatewayPeerTest, TimeOutGives11)
{
    start(R"([{"path": "/echo/slow", "delay": 5}])");
    auto memory = getter(m_settings);
    EXPECT_EQ(memory.DoRequest("GET", "/slow", 0, nullptr, false, 1), 11UL);
    EXPECT_EQ(memory.GetIOErrorCode(), 11UL);
    EXPECT_EQ(memory.GetResponseDataSize(), 0UL);
}

} // namespace
