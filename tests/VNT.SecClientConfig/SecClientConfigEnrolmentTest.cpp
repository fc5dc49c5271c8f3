// The enrolment commands of the tool against the security framework peer
// over HTTPS, after the tool itself wrote the bootstrap configuration: a
// client and its services enrolled and taken away again, the credentials
// file's rights, the service keychain kept, made or replaced.
#include "SecClientConfigTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using secclienttest::events;
using secclienttest::ToolFixture;

struct Owner
{
    unsigned mode;
    std::string user;
    std::string group;
};

Owner ownerOf(std::string const& path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return {0, "", ""};
    passwd const* user = ::getpwuid(info.st_uid);
    group const* entry = ::getgrgid(info.st_gid);
    return {static_cast<unsigned>(info.st_mode & 07777), user ? user->pw_name : "?", entry ? entry->gr_name : "?"};
}

// The value of a JSON text field in a log line, or "null".
std::string field(std::string const& line, std::string const& name)
{
    std::string const key = "\\\"" + name + "\\\": ";
    auto at = line.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    if (line.compare(at, 4, "null") == 0)
        return "null";
    auto const end = line.find("\\\"", at + 2);
    return line.substr(at + 2, end - at - 2);
}

class SecClientConfigEnrolmentTest : public testing::Test, protected ToolFixture
{
protected:
    void SetUp() override
    {
        // Directory answers expire at once, so that each run of the tool
        // sees what the runs before it enrolled.
        startPeer(true, {"--expiry", "0", "--cache-control", ""});
        ASSERT_EQ(run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d", "dc-1", "-r", url(),
                       "-fingerprint", servedFingerprint()})
                      .exitStatus,
                  0);
    }

    // Runs the tool and expects it to succeed, saying only what it did.
    void succeed(std::vector<std::string> const& arguments, std::string const& said = "") const
    {
        SCOPED_TRACE(testing::PrintToString(arguments));
        zvtest::ChildResult const result = run(arguments);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, said);
        EXPECT_EQ(result.exitStatus, 0);
    }

    static std::string enrolledClient(std::string const& client, std::string const& readers = "only root")
    {
        return "Enrolled client " + client + ": " + readers + " may read its credentials.\n";
    }

    static std::string enrolledService(std::string const& service)
    {
        return "Enrolled service " + service + " of client client-a.\n";
    }

    std::string credentials(std::string const& client) const
    {
        return securityRoot() + "/Components/" + client + "/vntcomponent.config";
    }

    std::vector<std::string> registry(std::string const& action) const
    {
        std::vector<std::string> found;
        for (std::string const& line : events(log(), "registry"))
            if (line.find(R"("action": ")" + action + R"(")") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The bodies of the service enrolments the peer was sent, in order.
    std::vector<std::string> serviceEnrolments() const
    {
        std::vector<std::string> bodies;
        for (std::string const& line : events(log(), "request"))
            if (line.find(R"("method": "POST")") != std::string::npos &&
                line.find(R"("path": "/v1/services/services")") != std::string::npos)
                bodies.push_back(line);
        return bodies;
    }

    std::vector<std::string> enrolService(std::string const& name, std::string const& keychain) const
    {
        std::vector<std::string> arguments{
            "enroll-service",           "-n",         "client-a", "-owner",    "client-a",  "-name", name, "-url",
            "https://print-host:9443/", "-namespace", "Zarvelin", "-hostname", "print-host"};
        if (!keychain.empty())
            arguments.insert(arguments.end(), {"-keychain", keychain});
        return arguments;
    }
};

struct Access
{
    std::string client;
    std::string groupRead;
    std::string groups;
    unsigned mode;
    std::string readers; // as the tool says it
};

TEST_F(SecClientConfigEnrolmentTest, ClientsAreEnrolledWithTheRightsAskedFor)
{
    std::vector<Access> const cases = {
        {"client-a", "ALLOW", "", 0640, "root and the group sudo"},
        {"client-b", "deny", "ZVEveryone", 0604, "every user"},
        // The group bits show the mask of the ACL that lets the group read.
        {"client-c", "", "nogroup", 0640, "root and the group nogroup"},
        {"client-d", "allow", "nogroup;sudo", 0640, "root and the groups sudo, nogroup"},
    };
    for (Access const& c : cases) {
        SCOPED_TRACE(c.client);
        std::vector<std::string> arguments{"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", c.client};
        for (auto const& [option, value] : {std::pair{"-gread", c.groupRead}, std::pair{"-groups", c.groups}})
            if (!value.empty())
                arguments.insert(arguments.end(), {option, value});
        succeed(arguments, enrolledClient(c.client, c.readers));
        Owner const owner = ownerOf(credentials(c.client));
        EXPECT_EQ(owner.mode, c.mode);
        EXPECT_EQ(owner.user, "root");
        EXPECT_EQ(owner.group, "sudo");
    }
    EXPECT_EQ(registry("enrol_client").size(), cases.size());
    // The administrator's tokens: a folder of their own that nobody else
    // may enter, files nobody else may read.
    std::string const tokens = securityRoot() + "/KV-cpp/cache/admin/aa_token";
    EXPECT_EQ(ownerOf(tokens).mode, 0700u);
    ASSERT_TRUE(std::filesystem::is_directory(tokens));
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(tokens)) {
        EXPECT_EQ(ownerOf(entry.path()).mode, 0600u) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST_F(SecClientConfigEnrolmentTest, AClientEnrolsItsServicesAndEveryoneIsTakenAwayAgain)
{
    succeed({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a", "-desc", "Front desk"},
            enrolledClient("client-a"));
    succeed({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-b"}, enrolledClient("client-b"));
    ASSERT_EQ(registry("enrol_client").size(), 2u);

    // Without a keychain no certificate goes with the service.
    succeed(enrolService("v1-print", ""), enrolledService("v1-print"));
    ASSERT_EQ(serviceEnrolments().size(), 1u);
    EXPECT_EQ(field(serviceEnrolments()[0], "directCert"), "null");
    std::string const serviceFile = securityRoot() + "/Components/client-a/Services/v1-print.config";
    EXPECT_TRUE(std::filesystem::exists(serviceFile));

    succeed({"unenroll-service", "-n", "client-a", "-on", "client-a", "-s", "v1-print"});
    EXPECT_EQ(registry("delete_service").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(serviceFile));

    succeed({"unenroll-client", "-u", "admin", "-p", "s3cret", "-un", "client-b"});
    succeed({"unenroll-client-self", "-n", "client-a"});
    EXPECT_EQ(registry("delete_client").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(credentials("client-a")));
    EXPECT_FALSE(std::filesystem::exists(credentials("client-b")));
}

// A keychain that reads is used as it is; one that does not is kept aside
// under another name, and a new one takes its place.
TEST_F(SecClientConfigEnrolmentTest, TheServiceKeychainIsMadeKeptOrMovedAside)
{
    succeed({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a"}, enrolledClient("client-a"));
    std::string const keychain = dir().file("print.keychain");
    succeed(enrolService("v1-print", keychain), enrolledService("v1-print"));
    std::string const made = zvtest::readAll(keychain);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(ownerOf(keychain + ".password").mode, 0600u);
    succeed(enrolService("v1-print", keychain), enrolledService("v1-print"));
    EXPECT_EQ(zvtest::readAll(keychain), made);

    std::string const broken = dir().file("scan.keychain");
    zvtest::writeFile(broken, "not a keychain");
    zvtest::writeFile(broken + ".password", "old password");
    succeed(enrolService("v1-scan", broken), enrolledService("v1-scan"));
    EXPECT_EQ(zvtest::readAll(broken + ".unreadable"), "not a keychain");
    EXPECT_EQ(zvtest::readAll(broken + ".password.unreadable"), "old password");
    EXPECT_EQ(ownerOf(broken + ".password").mode, 0600u);

    std::vector<std::string> const bodies = serviceEnrolments();
    ASSERT_EQ(bodies.size(), 3u);
    std::string const certificate = field(bodies[0], "directCert");
    EXPECT_NE(certificate.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(field(bodies[0], "endpointCert"), certificate);
    EXPECT_EQ(field(bodies[1], "directCert"), certificate);
    EXPECT_NE(field(bodies[2], "directCert").find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(field(bodies[2], "directCert"), certificate);
}

// Roles that do not parse end the command before the registrar is called.
TEST_F(SecClientConfigEnrolmentTest, RolesThatAreNoJsonEnrolNothing)
{
    zvtest::ChildResult const result =
        run({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a", "-rps", "[[\"v1-print\":"});
    EXPECT_EQ(result.err.rfind("VNT.SecClientConfig: Caught exception: ", 0), 0u) << result.err;
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_TRUE(registry("enrol_client").empty());
    EXPECT_FALSE(std::filesystem::exists(credentials("client-a")));
    succeed({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a", "-rps",
             R"([["v1-print", ["printer", "admin"]], ["v1-scan", []]])"},
            enrolledClient("client-a"));
    EXPECT_EQ(registry("enrol_client").size(), 1u);
}

// The roles example the help gives is one an administrator can paste.
TEST_F(SecClientConfigEnrolmentTest, TheRolesExampleOfTheHelpEnrols)
{
    std::string const help = run({"help", "enroll-client"}).out;
    std::string const intro = "following format:\n";
    auto const start = help.find(intro);
    ASSERT_NE(start, std::string::npos) << help;
    std::string example =
        help.substr(start + intro.size(), help.find('\n', start + intro.size()) - start - intro.size());
    example.erase(0, example.find_first_not_of(' '));
    succeed({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a", "-rps", example},
            enrolledClient("client-a"));
    EXPECT_EQ(registry("enrol_client").size(), 1u);
}

// A user name names a folder of the cache: one that would step out of it
// is refused before anything is sent or made.
TEST_F(SecClientConfigEnrolmentTest, AUserNameThatIsNoSafePathPartIsRefused)
{
    std::size_t const connectionsBefore = events(log(), "connected").size();
    for (std::string const name : {"..", "../evil", "a/b"}) {
        SCOPED_TRACE(name);
        zvtest::ChildResult const result = run({"enroll-client", "-u", name, "-p", "s3cret", "-nn", "client-x"});
        EXPECT_EQ(result.err,
                  "VNT.SecClientConfig: Caught exception: Refused user name: empty, or holding '/', '..' or NUL.\n");
        EXPECT_EQ(result.exitStatus, 255);
    }
    EXPECT_EQ(events(log(), "connected").size(), connectionsBefore);
    EXPECT_FALSE(std::filesystem::exists(securityRoot() + "/KV-cpp/evil"));
    EXPECT_FALSE(std::filesystem::exists(securityRoot() + "/KV-cpp/cache/a"));
}

} // namespace
