/*
 * Runs the whole library against a peer process, a Python script that serves the directory, issues
 * tokens and echoes calls. The fixture writes a directory listing, then starts the peer on a port
 * it picks itself and waits for its ready file. Next it writes a security root whose bootstrap
 * points at that port, with the cache and the logger kept in the fixture. The test looks up a
 * service by name and calls it, then reads the peer's log to check the order of requests and the
 * bearer on the secure ones. This runs once in client mode and once in user mode.
 */
#include "ChildProcess.h"
#include "ClientCommunications.h"
#include "DiscoveryTestSupport.h"
#include "LibraryParameters.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"
#include "ZVTestSecurityRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace VNT::ClientCommunications;
using VNT::Cancellation::Token;

namespace {

// The directory lists itself, "aa" and the called service, all at the peer.
char const kDirectory[] = R"({"services": [
    {"serviceName": "ssds"},
    {"serviceName": "aa", "properties": [{"key": "AaSigningCert", "value": "AA-CERT"}]},
    {"serviceName": "printing", "endpointUrl": "{self}/echo"}]})";

class LibraryPeerTest : public testing::Test
{
protected:
    // Port 0 lets the peer choose a free port, which port() reports once the ready file exists.
    // client is the "id:secret" or "user:password" pair the peer will accept.
    void startPeer(std::string const& client)
    {
        zvtest::writeFile(m_dir.file("directory.json"), kDirectory);
        m_peer = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--port", "0",
                                     "--client", client, "--log", m_dir.file("peer.log"), "--directory",
                                     m_dir.file("directory.json"), "--ready-file", m_dir.file("ready")},
            m_dir.file("ready"));
        ASSERT_TRUE(m_peer->ready());
    }
    // A security root whose bootstrap file points at the peer, with a
    // datacenter id and the client enrolled through the credential store.
    LibraryParameters securityRoot()
    {
        std::string const root = m_dir.file("root");
        // The bootstrap carries a seed certificate, and the peer's URL is built from the port it
        // reported.
        zvtest::ZVTestSecurityRoot(root)
            .writeBootstrap("http://127.0.0.1:" + std::to_string(m_peer->port()) + "/", "SEED-CERT")
            .writeDatacenterId("dc-7")
            .enrolClient("client-a", "id-a", "secret-a");
        LibraryParameters parameters("client-a");
        parameters.setVntSecurityRootFolder(root);
        parameters.setCommonConfigFilePath(root + "/common.config");
        // The cache is pinned inside the temporary folder, so directoryRefreshed can find the
        // directory cache file at a known path.
        parameters.setCacheFolder(m_dir.file("cache"));
        parameters.setLogger(m_logger);
        return parameters;
    }
    // The peer's log lines of requests and issued tokens, in order.
    std::vector<std::string> requestsAndTokens() const
    {
        std::vector<std::string> found;
        // Only request and token events are kept, in log order, so the ordering check can ignore
        // everything else.
        for (std::string const& line : zvtest::readLines(m_dir.file("peer.log")))
            if (line.find(R"("event": "request")") != line.npos || line.find(R"("event": "token")") != line.npos)
                found.push_back(line);
        return found;
    }
    // The refresh has replaced the seed in the directory cache file (kept
    // under the safe storage's "-p" name).
    bool directoryRefreshed() const
    {
        return zvtest::readAll(m_dir.file("cache/v1-service.cache-p")).find(R"("ssds")") != std::string::npos;
    }

    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
    std::shared_ptr<discoverytest::WaitableLogger> m_logger = std::make_shared<discoverytest::WaitableLogger>();
};

TEST_F(LibraryPeerTest, FindsAServiceByNameAndCallsItWithAToken)
{
    struct Mode
    {
        bool user;
        std::string peerClient;
        std::string tokenMode;
    };
    // peerClient is the credential the peer accepts in that mode, and tokenMode is the text its
    // token log line must contain.
    for (Mode const& mode :
         {Mode{false, "id-a:secret-a", R"("mode": "clients")"}, Mode{true, "admin:pw", R"("mode": "users")"}}) {
        startPeer(mode.peerClient);
        LibraryParameters parameters = securityRoot();
        if (mode.user) {
            parameters.setUserName("admin");
            parameters.setPassword("pw");
        }
        auto const library = Create(parameters);
        // The call must not start before the directory refresh has replaced the seed. On failure,
        // any logged refresh error is shown, read with a zero wait.
        ASSERT_TRUE(zvtest::eventually([&] { return directoryRefreshed(); }))
            << mode.tokenMode << ": " << m_logger->waitFor("Failed to get fresh SSDS list", std::chrono::seconds(0));

        auto const finder = library->getServiceFinderFactory()->MakeServiceFinderByName("printing");
        auto const gateway = library->getServiceGatewayFactory()->MakeServiceGateway(finder);
        auto const response =
            gateway->CallForString(library->getServiceRequestFactory()->Create("GET", "/jobs", "1"), Token::none());
        EXPECT_EQ(response->getHttpStatus(), 200) << mode.tokenMode;

        // The expected order is the directory's own entry, the aa lookup, token issue, the secure
        // lookup of printing, and then the echo call. The echo path is the directory's
        // "{self}/echo" joined with "/jobs".
        std::vector<std::string> const expected = {
            R"("path": "/services/services/nonsecure/name/ssds")",
            R"("path": "/services/services/nonsecure/name/aa")",
            mode.tokenMode,
            R"("path": "/services/services/secure/name/printing")",
            R"("path": "/echo/jobs")",
        };
        auto const lines = requestsAndTokens();
        auto at = lines.begin();
        for (std::string const& step : expected) {
            // Each search starts from the previous match, so the steps must appear in this order,
            // though other lines may come between them.
            at = std::find_if(at, lines.end(), [&](std::string const& line) { return line.find(step) != line.npos; });
            ASSERT_NE(at, lines.end()) << mode.tokenMode << " never saw, in order: " << step;
            // Only the secure lookup and the service call itself are required to carry the peer's
            // valid bearer.
            if (step.find("secure/name/printing") != step.npos || step.find("/echo") != step.npos) {
                EXPECT_NE(at->find(R"("bearer": "valid")"), at->npos) << step;
            }
        }
        // After the loop, at points to the echo request line, so these headers are checked on the
        // call that reached the service.
        for (char const* header :
             {"Contract-Version", "Datacenter-Id", "SF-Source-Datacenter-Id", "SF-Source-Client-Id",
              "SF-Source-Client-Name", "SF-Root-Correlation-Id", "SF-Root-Attempt"})
            EXPECT_NE(at->find(std::string("\"") + header + "\""), at->npos) << header;
        // A failed round keeps the peer's log and files for inspection and skips the second mode.
        if (HasFailure())
            return;
        // Stopping the peer and clearing the root, cache, log and ready file lets the next mode
        // start fresh. A stale ready file would pass startPeer at once, and old log lines would
        // satisfy the order check.
        m_peer.reset();
        std::filesystem::remove_all(m_dir.file("root"));
        std::filesystem::remove_all(m_dir.file("cache"));
        std::filesystem::remove(m_dir.file("peer.log"));
        std::filesystem::remove(m_dir.file("ready"));
    }
}

} // namespace
