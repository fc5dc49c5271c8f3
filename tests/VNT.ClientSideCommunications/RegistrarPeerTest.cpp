#include "ChildProcess.h"
#include "ClientCommunications.h"
#include "ClientCredentialsStoreComposer.h"
#include "DiscoveryTestSupport.h"
#include "Enrollment.h"
#include "LibraryParameters.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace VNT::ClientCommunications;
using namespace VNT::ClientCommunications::Enrollment;

namespace {

// The whole road of the enrolment tool against the security framework
// peer: an administrator enrols a client, the client enrols a service
// twice, then takes the service and itself away again.
class RegistrarPeerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Directory answers expire at once, so that every find asks the
        // peer and sees what the enrolments before it changed.
        m_peer = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--port", "0",
                                     "--user", "admin:pw", "--log", m_dir.file("peer.log"), "--expiry", "0",
                                     "--cache-control", "", "--ready-file", m_dir.file("ready")},
            m_dir.file("ready"));
        ASSERT_TRUE(m_peer->ready());
        std::filesystem::create_directories(root() + "/KV");
        zvtest::writeFile(root() + "/KV/datacenterid.config", "dc-1");
        zvtest::writeFile(root() + "/vntsecurity.config", R"({"ssdsUri":"http://127.0.0.1:)" +
                                                              std::to_string(m_peer->port()) +
                                                              R"(/","ssdsBootstrapCertificate":"SEED-CERT"})");
    }

    std::string root() const { return m_dir.file("root"); }

    // A handle as the administrator (with a user name) or as an enrolled
    // client, each with its own cache, logging everything it may.
    std::shared_ptr<IClientCommunications> handle(std::string const& client, std::string const& user = "")
    {
        LibraryParameters parameters(client);
        if (!user.empty()) {
            parameters.setUserName(user);
            parameters.setPassword("pw");
        }
        parameters.setVntSecurityRootFolder(root());
        parameters.setCommonConfigFilePath(root() + "/common.config");
        parameters.setCacheFolder(m_dir.file("cache-" + client + user));
        parameters.setLogger(m_logger);
        parameters.setEnableLowLevelCommunicationsSuccessTracing(true);
        auto library = Create(parameters);
        // The directory's own records replace the bootstrap seed once after
        // every start, and the handle's directory gateway sticks to the
        // first instance it uses: wait for the refresh, which writes its file
        // just before it swaps the records in memory.
        std::string const cache = parameters.getCacheFolder() + "/v1-service.cache-p";
        EXPECT_TRUE(zvtest::eventually([&] { return zvtest::readAll(cache).find(R"("ssds")") != std::string::npos; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return library;
    }

    // The ids of the peer's registry changes of that action, in order.
    std::vector<std::string> registry(std::string const& action) const
    {
        std::vector<std::string> ids;
        std::string const wanted = R"("action": ")" + action + R"(", "id": ")";
        for (std::string const& line : zvtest::readLines(m_dir.file("peer.log"))) {
            auto const at = line.find(wanted);
            if (line.find(R"("event": "registry")") != line.npos && at != line.npos)
                ids.push_back(line.substr(at + wanted.size(), line.find('"', at + wanted.size()) - at - wanted.size()));
        }
        return ids;
    }

    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
    std::shared_ptr<discoverytest::WaitableLogger> m_logger = std::make_shared<discoverytest::WaitableLogger>();
};

ServiceEnrollment printService()
{
    ServiceEnrollment enrollment;
    for (auto [field, value] : {std::pair{&enrollment.ownerName, "client-a"},
                                {&enrollment.serviceName, "v1-print"},
                                {&enrollment.directUrl, "http://127.0.0.1:1/print"},
                                {&enrollment.endpointUrl, "http://127.0.0.1:1/print"},
                                {&enrollment.serviceHostname, "print-host"},
                                {&enrollment.serviceNamespace, "Zarvelin"}})
        *field = Property<std::string>{value, true};
    enrollment.timeToLiveSeconds = Property<int>{0, true};
    return enrollment;
}

TEST_F(RegistrarPeerTest, EnrolsAClientAndItsServiceAndTakesThemAwayAgain)
{
    Registrar(handle("", "admin"), root()).EnrollClient(ClientEnrollment{{"client-a", true}, {}, {}, {}});
    auto const credentials = ClientCredentialsStoreComposer::Compose(root())->Load("client-a");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(registry("enrol_client"), std::vector<std::string>{credentials->getId()});

    // The client enrols its service with its own new credentials; the
    // second enrolment replaces the first under the same id.
    Registrar asClient(handle("client-a"), root());
    asClient.EnrollService(printService());
    asClient.EnrollService(printService());
    auto const enrolled = registry("enrol_service");
    ASSERT_EQ(enrolled.size(), 2u);
    EXPECT_EQ(enrolled[1], enrolled[0]);
    EXPECT_EQ(registry("delete_service"), std::vector<std::string>{enrolled[0]});
    std::string const serviceFile = root() + "/Components/client-a/Services/v1-print.config";
    EXPECT_NE(zvtest::readAll(serviceFile).find(enrolled[0]), std::string::npos);

    asClient.UnenrollService("client-a", "v1-print");
    EXPECT_EQ(registry("delete_service"), (std::vector<std::string>{enrolled[0], enrolled[0]}));
    EXPECT_FALSE(std::filesystem::exists(serviceFile));

    asClient.UnenrollClientSelf("client-a");
    EXPECT_EQ(registry("delete_client"), std::vector<std::string>{credentials->getId()});
    EXPECT_FALSE(std::filesystem::exists(root() + "/Components/client-a/vntcomponent.config"));

    std::string const secret = credentials->getSecret();
    ASSERT_FALSE(m_logger->lines().empty());
    for (auto const& [severity, line] : m_logger->lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << "the client secret was logged: " << line;
}

} // namespace
