// Server calls through the factory an application's security environment
// builds: the message layer's CallServer reaches a local Kumiro server over
// the legacy transport (port 2938, in-band TLS, logon with the system pass
// phrase) and a server registered with the security framework through its
// service gateway (discovery, client token, the service's endpoint). Run in
// a private network namespace for the fixed port.
#include "MacUtilTestSupport.h"
#include "PeerRun.h"
#include "ThreadTestSupport.h"
#include "TlsTestKit.h"
#include "ZVClientSecurityEnvironmentBuilder.h"
#include "ZVProtocolKeys.h"
#include "ZVProtocol_Transport.h"
#include "ZVTestSecurityRoot.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zvtest::newString;

// The framework peer accepts the credentials id-<this>:secret-<this>, and the secret is later
// searched for in the trace.
char const kClient[] = "zvprintclient";
// Both the Kumiro peer and the gateway rules answer with this body. call reads its Status element
// into m_status.
char const kAnswer[] = "<Response><Status>OK</Status></Response>";

// The accounting server registered under its address, with an endpoint
// certificate: the selector sends its calls through the gateway.
char const kDirectory[] = R"({"services": [
    {"serviceName": "ssds"},
    {"serviceName": "aa", "properties": [{"key": "AaSigningCert", "value": "AA-CERT"}]},
    {"serviceName": "v1-zvyal", "id": "yal-1", "serviceHostname": "127.0.0.2", "serviceNamespace": "Zarvelin",
     "endpointUrl": "{self}/yal", "endpointCert": "YAL-CERT"}]})";

class SecurityEnvironmentPeerTest : public zvtest::MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        // The framework has to be running first, because it is started on port 0 and the port it
        // actually gets goes into the enrolled directory URL.
        startSecurityFramework();
        ASSERT_TRUE(m_framework->ready());
        ASSERT_TRUE(m_kumiro.ready());
        zvtest::ZVTestSecurityRoot::underProductRoot(m_tree.path())
            .writeEnrolled("http://127.0.0.2:" + std::to_string(m_framework->port()) + "/", kClient);
        // The builder finds the enrolled root through ZV_ROOT, which m_root points at m_tree. Its
        // cache lives in the private m_files folder.
        auto const environment =
            ZVClientSecurityEnvironmentBuilder(kClient).setCacheFolder(m_files.file("cache")).Build();
        // Until the directory's own list is in, lookups still go to the seed.
        ASSERT_TRUE(zvtest::eventually([&] {
            // "ssds" appears only in the directory's own list (kDirectory), so finding it in the
            // cache file shows that the real list replaced the seed.
            return zvtest::readAll(m_files.file("cache/v1-service.cache-p")).find(R"("ssds")") != std::string::npos;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // From here on, every CallServer in this process goes through this factory.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(environment->GetKumiroClientFactoryIf());
    }
    void TearDown() override
    {
        // Cleared before the other TearDown steps, so nothing after this fixture uses its factory.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        expectNoSecretTraced();
        MacTraceTest::TearDown();
    }

    long call(char const* server, short port, char const* to)
    {
        zvCFRef const name(zvCFAssume, newString(server));
        zvCFRef const path(zvCFAssume, newString(to));
        zvCFRef const body(zvCFAssume, newString("<Request><User>alice</User></Request>"));
        // On return, CallServer may hand back a dictionary here that the caller must release. It
        // stays null if nothing came back.
        CFDictionaryRef response = nullptr;
        long const result = ZVProtocol_Transport::CallServer(name.get(), port, path.get(), body.get(), response, true,
                                                             nullptr, false, 4);
        if (response != nullptr) {
            // Takes ownership of the response, so it is released when this block ends.
            zvCFRef const owned(zvCFAssume, response);
            // m_status changes only when the response holds a Status string. Otherwise it keeps
            // its previous value.
            auto const status = static_cast<CFStringRef>(CFDictionaryGetValue(response, CFSTR("Status")));
            EXPECT_TRUE(status != nullptr && zvGetMacRomanString(status, m_status));
        }
        return result;
    }

    // The requests that reached the accounting server's endpoint.
    std::vector<std::string> gatewayRequests() const
    {
        // The directory sets the service's endpoint to {self}/yal, so only requests routed through
        // the gateway arrive under /yal/.
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_files.file("framework.log")))
            if (line.find(R"("event": "request")") != std::string::npos &&
                line.find(R"("path": "/yal/)") != std::string::npos)
                found.push_back(line);
        return found;
    }

    std::string m_status;
    // Offers the in-band TLS upgrade and answers POST /YAL/GetPrompts with kAnswer, using the
    // "self" certificate. It is constructed with the fixture, so SetUp can already check ready().
    zvkumirotest::Peer m_kumiro{
        "kumiro_peer.py",
        std::string(R"({"upgrade": "offer", "routes": [{"path": "/YAL/GetPrompts", "method": "POST", "answer": )"
                    R"({"body": ")") +
            kAnswer + R"("}}]})",
        {"--host", "127.0.0.1", "--port", "2938", "--cert-dir", zvtlstest::certificateFolder(), "--cert", "self"}};

private:
    void startSecurityFramework()
    {
        zvtest::writeFile(m_files.file("directory.json"), kDirectory);
        // The framework answers the gateway-prefixed path with the same body, so both transports
        // produce Status OK.
        zvtest::writeFile(m_files.file("rules.json"), std::string(R"([{"path": "/yal/YAL/GetPrompts", "method": )"
                                                                  R"("POST", "status": 200, "body": ")") +
                                                          kAnswer + R"("}])");
        // The ready-file path goes both to the script and to PeerProcess, which uses it to know
        // when the peer is listening.
        m_framework = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--host",
                                     "127.0.0.2", "--port", "0", "--client",
                                     std::string("id-") + kClient + ":secret-" + kClient, "--log",
                                     m_files.file("framework.log"), "--directory", m_files.file("directory.json"),
                                     "--script", m_files.file("rules.json"), "--ready-file", m_files.file("ready")},
            m_files.file("ready"));
    }

    void expectNoSecretTraced() const
    {
        // Covers the client secret, the system pass phrase and the parameter key. Every access
        // token the framework issued is added below.
        std::vector<std::string> secrets = {std::string("secret-") + kClient, zvSystemPassPhrase(), zvParameterKey()};
        for (auto const& line : zvtest::readLines(m_files.file("framework.log"))) {
            auto const at = line.find(R"("access_token": ")");
            if (at != std::string::npos)
                secrets.push_back(line.substr(at + 17, line.find('"', at + 17) - at - 17));
        }
        std::string const traced = zvtest::readAll(path);
        // Requiring CallServer in the trace keeps an empty trace from passing the secret checks.
        EXPECT_NE(traced.find("CallServer"), std::string::npos) << "the trace holds the calls";
        for (auto const& secret : secrets)
            EXPECT_EQ(traced.find(secret), std::string::npos) << "a secret in the trace";
    }

    zvtest::TempDir m_files;
    zvtest::TempDir m_tree;
    // Declared after m_tree, so ZV_ROOT points at a folder that already exists and is restored
    // before that folder is removed.
    zvtest::ScopedEnv m_root{"ZV_ROOT", m_tree.path().c_str()};
    std::unique_ptr<zvtest::PeerProcess> m_framework;
};

TEST_F(SecurityEnvironmentPeerTest, ALocalServerIsReachedOverTheLegacyTransport)
{
    // localhost is not in the directory, so the selector keeps the legacy transport. The peer must
    // see one accepted logon and one request over TLS, and the gateway must see none.
    ASSERT_EQ(call("localhost", 2938, "/YAL/GetPrompts"), 0);
    EXPECT_EQ(m_status, "OK");
    EXPECT_EQ(m_kumiro.log("logon", {R"("accepted": true)"}).size(), 1U);
    EXPECT_EQ(m_kumiro.log("request", {R"("path": "/YAL/GetPrompts")", R"("tls": true)"}).size(), 1U);
    EXPECT_TRUE(gatewayRequests().empty());
}

TEST_F(SecurityEnvironmentPeerTest, ARegisteredServerIsReachedThroughTheServiceGateway)
{
    ASSERT_EQ(call("127.0.0.2", 2910, "/YAL/GetPrompts"), 0);
    EXPECT_EQ(m_status, "OK");
    auto const sent = gatewayRequests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_NE(sent[0].find(R"("path": "/yal/YAL/GetPrompts")"), std::string::npos) << sent[0];
    // The gateway request carries a bearer token obtained for the client, and the Kumiro peer
    // receives nothing.
    EXPECT_NE(sent[0].find(R"("Authorization", "Bearer )"), std::string::npos) << sent[0];
    EXPECT_TRUE(m_kumiro.log("request").empty());
}

} // namespace
