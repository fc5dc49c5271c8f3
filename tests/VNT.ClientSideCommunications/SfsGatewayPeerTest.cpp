/*
 * Integration tests that run the SFS gateway operations against a separate peer process and then
 * read what the peer logged. start writes a JSON rule file, launches the peer script on it and
 * waits for its ready file. It then builds a security root whose config points at the peer's port
 * and where client-a is enrolled. library creates a real IClientCommunications over that root. The
 * peer writes one JSON record per line to peer.log; records filters these by event, and registry
 * reduces the registry events to "action id" strings.
 */
#include "ChildProcess.h"
#include "ClientCommunications.h"
#include "ClientCredentialsStoreComposer.h"
#include "DataProtectionMac.h"
#include "LibraryParameters.h"
#include "SfsGateway.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VNT::ClientCommunications;
namespace Sfs = VNT::ClientCommunications::SfsGateway;

namespace {

// The fields of the peer's log records that these tests read.
struct LogRecord : VNT::ObjectMapping::ObjectIf
{
    std::string event;
    std::string action;
    std::string id;
    std::string method;
    std::string target;
    std::string body;
    int status = 0;

    // Maps the JSON keys of one log line onto the fields of the same names.
    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override
    {
        bool present = false;
        mapper.Map("event", event, &present);
        mapper.Map("action", action, &present);
        mapper.Map("id", id, &present);
        mapper.Map("method", method, &present);
        mapper.Map("target", target, &present);
        mapper.Map("body", body, &present);
        mapper.Map("status", status, &present);
    }
    // Resets every field to its default, with status back to 0.
    void clear() override { *this = LogRecord(); }
};

class SfsGatewayPeerTest : public testing::Test
{
protected:
    // The peer with its rules, and a security root that points at it with
    // client-a enrolled.
    void start(std::string const& rules)
    {
        // The rule file must exist before the peer starts, because its path is passed with
        // --script.
        zvtest::writeFile(m_dir.file("rules.json"), rules);
        // The peer gets port 0, and the real port is read back through port(). The ready-file path
        // goes both to the script and to PeerProcess, whose ready() is checked next.
        m_peer = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--port", "0",
                                     "--client", "id-a:secret-a", "--log", m_dir.file("peer.log"), "--script",
                                     m_dir.file("rules.json"), "--ready-file", m_dir.file("ready")},
            m_dir.file("ready"));
        // ASSERT stops the test here if the peer never became ready, so no client is pointed at a
        // dead port.
        ASSERT_TRUE(m_peer->ready());
        std::string const root = m_dir.file("root");
        std::filesystem::create_directories(root + "/KV");
        zvtest::writeFile(root + "/KV/datacenterid.config", "dc-7");
        // ssdsUri is built from the peer's actual port so the library's calls reach this peer. The
        // bootstrap certificate is left empty.
        zvtest::writeFile(root + "/vntsecurity.config", R"({"ssdsUri":"http://127.0.0.1:)" +
                                                            std::to_string(m_peer->port()) +
                                                            R"(/","ssdsBootstrapCertificate":""})");
        // client-a is stored locally under id-a/secret-a, the same pair the peer was started with
        // through --client, so the two sides agree on the credentials.
        enrolLocally("client-a", "id-a", "secret-a");
    }

    // What the registrar stores after an enrolment: the client's id and
    // secret in the root's credential store.
    void enrolLocally(std::string const& name, std::string const& id, std::string const& secret)
    {
        // Saves the credentials in the root folder that library later points LibraryParameters at.
        ClientCredentialsStoreComposer::Compose(m_dir.file("root"))
            ->Save(ClientCredentialsFactory(std::make_shared<DataProtectionMac>()).Create(name, id, secret));
    }

    std::shared_ptr<IClientCommunications> library(std::string const& client)
    {
        LibraryParameters parameters(client);
        parameters.setVntSecurityRootFolder(m_dir.file("root"));
        parameters.setCommonConfigFilePath(m_dir.file("root") + "/common.config");
        // Each client name gets its own cache folder under the temp dir, so client-a and client-b
        // in one test do not share one.
        parameters.setCacheFolder(m_dir.file("cache-" + client));
        return Create(parameters);
    }

    std::vector<LogRecord> records(std::string const& event) const
    {
        std::vector<LogRecord> found;
        // Every line of peer.log is parsed as one LogRecord and kept only if its event matches.
        for (std::string const& line : zvtest::readLines(m_dir.file("peer.log"))) {
            LogRecord record;
            VNT::ObjectMapping::DeserializeFromJSON(record, line);
            if (record.event == event)
                found.push_back(record);
        }
        return found;
    }

    std::vector<std::string> registry() const
    {
        std::vector<std::string> changes;
        for (LogRecord const& record : records("registry"))
            changes.push_back(record.action + " " + record.id);
        return changes;
    }

    // The first enrolment of a client is refused.
    static constexpr char const* kRefuseOnce = R"([{"path": "/v1/auth/locationawareclients", "method": "POST",
        "times": 1, "status": 409, "body": "id taken"}])";

    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
};

Sfs::LocationAwareClient newClient(std::string const& id, std::string const& secret)
{
    Sfs::LocationAwareClient client;
    client.id.set(id);
    client.clientSecretId.set(secret);
    client.datacenterId.set("dc-7");
    client.rolesPerService.set({});
    return client;
}

TEST_F(SfsGatewayPeerTest, EnrolsAndDeletesClientsAndServicesAtTheService)
{
    start(kRefuseOnce);
    auto const communications = library("client-a");
    // The first enrolment hits the 409 rule and throws. The rule has "times": 1, so the identical
    // second call succeeds.
    EXPECT_THROW(Sfs::EnrollClient(communications, newClient("id-b", "secret-b")), std::runtime_error);
    Sfs::EnrollClient(communications, newClient("id-b", "secret-b"));
    Sfs::ServiceEnrollment service;
    // The id contains a space and a slash so the paths must show it encoded, as "svc%201%2F2".
    service.serviceId.set("svc 1/2");
    service.serviceName.set("v1-print");
    service.endpointUrl.set("https://printers.example:8443/");
    Sfs::EnrollService(communications, service);
    // Deleting twice must not throw. The sent list below shows both rounds reaching the peer,
    // while the registry records each deletion only once.
    for (int round = 0; round < 2; ++round) {
        Sfs::DeleteClientById(communications, "id-b");
        Sfs::DeleteServiceById(communications, "svc 1/2");
    }
    EXPECT_EQ(registry(), (std::vector<std::string>{"enrol_client id-b", "enrol_service svc 1/2", "delete_client id-b",
                                                    "delete_service svc 1/2"}));

    std::vector<std::string> sent;
    // Only targets under /v1/ count, and any target containing "servicetokens" is dropped, leaving
    // the operations' own requests.
    for (LogRecord const& request : records("request"))
        if (request.target.rfind("/v1/", 0) == 0 && request.target.find("servicetokens") == std::string::npos)
            sent.push_back(request.method + " " + request.target);
    EXPECT_EQ(sent,
              (std::vector<std::string>{"POST /v1/auth/locationawareclients", "POST /v1/auth/locationawareclients",
                                        "POST /v1/services/services", "DELETE /v1/auth/clients/id-b",
                                        "DELETE /v1/services/services/svc%201%2F2", "DELETE /v1/auth/clients/id-b",
                                        "DELETE /v1/services/services/svc%201%2F2"}));
}

TEST_F(SfsGatewayPeerTest, AnUnexpectedStatusCarriesTheAnswersBody)
{
    start(kRefuseOnce);
    try {
        Sfs::EnrollClient(library("client-a"), newClient("id-b", "secret-b"));
        FAIL() << "a refused enrolment passed";
    } catch (std::runtime_error const& error) {
        // The error names the operation, the status and the peer's body in quotes.
        EXPECT_STREQ(error.what(), "EnrollClient: unexpected http status 409 body = 'id taken'");
    }
    // A refused enrolment leaves no registry change.
    EXPECT_TRUE(registry().empty());
}

// An enrolled client signs in with its new secret and deletes itself.
TEST_F(SfsGatewayPeerTest, AnEnrolledClientDeletesItself)
{
    // "[]" gives the peer no rules, so the enrolment is not refused.
    start("[]");
    Sfs::EnrollClient(library("client-a"), newClient("id-b", "secret-b"));
    // Storing id-b/secret-b locally under the name client-b lets library("client-b") sign in as
    // the newly enrolled client.
    enrolLocally("client-b", "id-b", "secret-b");
    // DeleteClient takes no id; it removes the client the library signs in as, which the registry
    // shows as "delete_client id-b".
    Sfs::DeleteClient(library("client-b"));
    EXPECT_EQ(registry(), (std::vector<std::string>{"enrol_client id-b", "delete_client id-b"}));
}

} // namespace
