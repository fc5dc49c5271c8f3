// The bootstrap configuration against the security framework peer: the two
// files it writes, the requests that carry the user's credentials, and the
// server it refuses them to.
#include "ChildProcess.h"
#include "ClientConfig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VNT::ClientCommunications;

namespace {

std::string contentsOf(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The peer's request records, one log line each, in the order they came.
std::vector<std::string> requestLines(std::string const& log)
{
    std::vector<std::string> lines;
    std::istringstream in(contentsOf(log));
    for (std::string line; std::getline(in, line);)
        if (line.find(R"("event": "request")") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The bootstrap record as the library's JSON writer lays it out.
std::string securityConfig(std::string const& url, std::string const& certificate)
{
    return "{\n    \"ssdsUri\": \"" + url + "\",\n    \"ssdsBootstrapCertificate\": \"" + certificate + "\"\n}";
}

class ClientConfigPeerTest : public testing::Test
{
protected:
    void start(std::vector<std::string> extra)
    {
        std::vector<std::string> argv{ZV_TEST_PYTHON,
                                      "-B",
                                      ZV_TEST_PEERS_DIR "/security_framework.py",
                                      "--port",
                                      "0",
                                      "--user",
                                      "admin:s3cret",
                                      "--datacenter",
                                      "dc-1:first",
                                      "--datacenter",
                                      "dc-2:second",
                                      "--log",
                                      m_dir.file("peer.log"),
                                      "--cert-out",
                                      m_dir.file("cert"),
                                      "--ready-file",
                                      m_dir.file("ready")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_peer = std::make_unique<zvtest::PeerProcess>(argv, m_dir.file("ready"));
        ASSERT_TRUE(m_peer->ready());
    }
    std::string url(std::string const& scheme) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(m_peer->port());
    }
    std::shared_ptr<IClientConfig> config(std::string const& bootstrapUrl, std::string const& password = "s3cret")
    {
        return ClientConfigBuilder()
            .setVntSecurityRootFolder(root())
            .setUsername("admin")
            .setPassword(password)
            .setBootstrapUrl(bootstrapUrl)
            .build();
    }
    std::string root() const { return m_dir.file("root"); }
    // The certificate the peer serves, as one line of Base64.
    std::string servedCertificate() const
    {
        std::string certificate = contentsOf(m_dir.file("cert"));
        certificate.erase(certificate.find_last_not_of('\n') + 1);
        return certificate;
    }
    std::string log() const { return m_dir.file("peer.log"); }

    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
};

struct Choice
{
    char const* id;
    char const* name;
    char const* written;
};

// The id wins over the name; a name finds the id that is written; the
// certificate is the served one as one line of Base64, the id has no line
// feed.
TEST_F(ClientConfigPeerTest, WritesTheTwoBootstrapFilesExactly)
{
    start({"--tls"});
    for (Choice const& choice : {Choice{"dc-2", "", "dc-2"}, Choice{"dc-9", "second", "dc-2"},
                                 Choice{"dc-1", "second", "dc-1"}, Choice{"", "first", "dc-1"}}) {
        SCOPED_TRACE(std::string(choice.id) + "/" + choice.name);
        std::filesystem::remove_all(root());
        auto const configuration = config(url("https"));
        configuration->setDatacenterId(choice.id);
        configuration->setDatacenterName(choice.name);
        configuration->validateAndSaveConfiguration();
        std::string const certificate = servedCertificate();
        ASSERT_FALSE(certificate.empty());
        EXPECT_EQ(contentsOf(root() + "/vntsecurity.config"), securityConfig(url("https"), certificate));
        EXPECT_EQ(contentsOf(root() + "/KV/datacenterid.config"), choice.written);
    }
}

// The password goes only in the token request; the list carries the token
// and no Basic credentials.
TEST_F(ClientConfigPeerTest, TheTokenRequestIsBasicAndTheListIsBearerOnly)
{
    start({"--tls"});
    std::vector<Datacenter> const list = config(url("https"))->getDatacenters();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id + ":" + list[0].name + " " + list[1].id + ":" + list[1].name, "dc-1:first dc-2:second");
    std::vector<std::string> const requests = requestLines(log());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(R"("path": "/v1/auth/users/servicetokens")"), std::string::npos);
    EXPECT_NE(requests[0].find(R"(["Authorization", "Basic YWRtaW46czNjcmV0"])"), std::string::npos);
    EXPECT_NE(requests[1].find(R"("path": "/v1/ddb/datacenters")"), std::string::npos);
    EXPECT_NE(requests[1].find(R"(["Authorization", "Bearer )"), std::string::npos);
    EXPECT_EQ(requests[1].find("Basic"), std::string::npos);
    EXPECT_NE(requests[1].find(R"("bearer": "valid")"), std::string::npos);
}

// The certificate can be checked before anything carries the password:
// fetching it sends no request, and it is the one saved afterwards. Plain
// http has none.
TEST_F(ClientConfigPeerTest, TheCertificateComesBeforeAnyRequestAndIsTheOneSaved)
{
    start({"--tls"});
    auto const configuration = config(url("https"));
    std::string const certificate = configuration->getBootstrapCertificate();
    std::string const served = servedCertificate();
    EXPECT_EQ(certificate, served);
    EXPECT_TRUE(requestLines(log()).empty());
    configuration->setDatacenterId("dc-1");
    configuration->validateAndSaveConfiguration();
    EXPECT_EQ(contentsOf(root() + "/vntsecurity.config"), securityConfig(url("https"), served));
    EXPECT_EQ(config(url("http"))->getBootstrapCertificate(), "");
}

TEST_F(ClientConfigPeerTest, AnUnknownDatacenterWritesNothing)
{
    start({"--tls"});
    for (Choice const& choice : {Choice{"dc-9", "", "'dc-9' or name ''"}, Choice{"", "third", "'' or name 'third'"}}) {
        auto const configuration = config(url("https"));
        configuration->setDatacenterId(choice.id);
        configuration->setDatacenterName(choice.name);
        try {
            configuration->validateAndSaveConfiguration();
            ADD_FAILURE() << "an unknown datacenter was accepted";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unknown datacenter id ") + choice.written);
        }
        EXPECT_FALSE(std::filesystem::exists(root()));
    }
}

// The peer shows one certificate to the probe and another afterwards: the
// credentials never reach it and nothing is written.
TEST_F(ClientConfigPeerTest, AServerThatChangesItsCertificateAfterTheProbeIsRefused)
{
    start({"--tls", "--new-cert-after", "1"});
    auto const configuration = config(url("https"));
    configuration->setDatacenterId("dc-1");
    EXPECT_ANY_THROW(configuration->validateAndSaveConfiguration());
    EXPECT_FALSE(std::filesystem::exists(root()));
    EXPECT_TRUE(requestLines(log()).empty());
    EXPECT_EQ(contentsOf(log()).find("s3cret"), std::string::npos);
}

// Plain http has nothing to pin and keeps working; the certificate stays
// empty but present.
TEST_F(ClientConfigPeerTest, PlainHttpWritesAnEmptyCertificate)
{
    start({});
    auto const configuration = config(url("http"));
    configuration->setDatacenterName("second");
    configuration->validateAndSaveConfiguration();
    EXPECT_EQ(contentsOf(root() + "/vntsecurity.config"), securityConfig(url("http"), ""));
    EXPECT_EQ(contentsOf(root() + "/KV/datacenterid.config"), "dc-2");
}

TEST_F(ClientConfigPeerTest, AWrongPasswordIsTheTokenError)
{
    start({"--tls"});
    EXPECT_ANY_THROW(config(url("https"), "wrong")->getDatacenters());
    std::vector<std::string> const requests = requestLines(log());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(R"("path": "/v1/auth/users/servicetokens")"), std::string::npos);
}

} // namespace
