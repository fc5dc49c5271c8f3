// The enrolment tool's command line: help texts and usage errors byte for
// byte, exit status 255 for every usage error, and nothing sent for one.
#include "SecClientConfigTestSupport.h"

#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using secclienttest::ToolFixture;

// The commands are listed in alphabetical order. The same text is expected on standard output
// after "help", and on standard error after no command or an unknown one.
std::string const kGeneralHelp = "VNT.SecClientConfig command options\n\n"
                                 "where command is one of:\n"
                                 "    configure-bootstrap-url\n"
                                 "    enroll-client\n"
                                 "    enroll-service\n"
                                 "    get-datacenters\n"
                                 "    help\n"
                                 "    unenroll-client\n"
                                 "    unenroll-client-self\n"
                                 "    unenroll-service\n"
                                 "\nFor help with individual commands, type:\n"
                                 "    VNT.SecClientConfig help command\n";

// What each command that takes a password says of it.
#define ZV_ASKED_HELP                                                                                                  \
    "    Left out, the user name and password are asked for on the terminal (the\n"                                    \
    "        password unseen);\n"                                                                                      \
    "    -p - reads the password from standard input.\n"

// What each bootstrap command says of the certificate it trusts.
#define ZV_FINGERPRINT_HELP                                                                                            \
    "    fingerprint is the SHA-256 fingerprint of the service's certificate\n"                                        \
    "    as its own console shows it (64 hexadecimal digits; any case,\n"                                              \
    "    grouped or not, colons allowed): only a certificate with that\n"                                              \
    "    fingerprint is trusted. Left out, on a terminal the certificate is\n"                                         \
    "    shown and you are asked before the password is asked for; without a\n"                                        \
    "    terminal nothing is sent, and the certificate is shown with the\n"                                            \
    "    command to run again with its fingerprint.\n"

// Each command's help, as an administrator reads it.
std::map<std::string, std::string> const kHelp = {
    {"get-datacenters", "VNT.SecClientConfig get-datacenters [-u userName] [-p password] -r sfsUrl\n"
                        "    [-fingerprint fingerprint]\n\n"
                        "where\n\n"
                        "    userName is the name of a user registered with the Security Framework\n"
                        "    password is the password for the above user\n" ZV_ASKED_HELP
                        "    sfsUrl is the base URL of a Security Framework service instance\n" ZV_FINGERPRINT_HELP},
    {"configure-bootstrap-url",
     "VNT.SecClientConfig configure-bootstrap-url [-u userName] [-p password]\n"
     "    -d datacenterId -dn datacenterName -r sfsUrl -h sfsHost\n"
     "    [-fingerprint fingerprint]\n\n"
     "where\n\n"
     "    userName is the name of a user registered with the Security Framework\n"
     "    password is the password for the above user\n" ZV_ASKED_HELP "\n"
     "    datacenterId is the GUID of the datacenter that this machine should belong\n"
     "        to\n"
     "    datacenterName is the Name of the datacenter that this machine should belong\n"
     "        to\n"
     "    *** Either datacenterId or datacenterName must be supplied, but not both\n\n"
     "    sfsUrl is the base URL of a Security Framework service instance\n"
     "    sfsHost is the host name of the machine running Security Framework service\n"
     "        instance\n"
     "    *** Either sfsUrl or sfsHost must be supplied, but not both.\n\n" ZV_FINGERPRINT_HELP "\n"
     "    The certificate pinned, with its subject and fingerprint, is written on\n"
     "        standard output.\n"},
    {"enroll-client", "VNT.SecClientConfig enroll-client [-u userName [-p password] | -n clientName]\n"
                      "    -nn newClientName [-desc description] [-rps rolesPerService]\n"
                      "    [-gread owner_group_can_read] [-groups list_groups_allow_read]\n\n"
                      "where\n\n"
                      "    userName is the name of a user with permission to enroll clients\n"
                      "    password is the password for the above user\n" ZV_ASKED_HELP
                      "    clientName is the friendly name of an existing client with permission to\n"
                      "        enroll clients\n"
                      "    newClientName is the friendly name of the new client to register\n"
                      "    description is a user-friendly description of the client\n"
                      "    rolesPerService is a map of services to roles that this client should be\n"
                      "        granted\n"
                      "    rolesPerService is a JSON document with the following format:\n"
                      "    [[\"serviceName1\",[\"role1\",\"role2\"]],[\"serviceName2\",[\"role1\",\"role2\"]]]\n"
                      "    owner_group_can_read - specify 'allow' or 'deny' to set owner group read\n"
                      "        access to the component file. default is 'deny'\n"
                      "    list_groups_allow_read - is the semicolon separated list of user groups or\n"
                      "        \"zveveryone\" (for everyone) allowed read access to the component file.\n"
                      "        Default is no access for everyone. If \"zveveryone\" is a real group\n"
                      "        - it will be used.\n"},
    {"enroll-service", "VNT.SecClientConfig enroll-service [options]\n"
                       "    -u            The user name of the security administrator.\n\n"
                       "    -p            The password of the security administrator.\n\n"
                       "    -n            The name of a client that has permission to enroll\n"
                       "                  services.\n"
                       "        *** Either -u and -p or -n must be supplied, but not both.\n" ZV_ASKED_HELP "\n"
                       "    -owner        Required. The name of the client that owns the service.\n"
                       "                  This must be previously enrolled with the enroll-client\n"
                       "                  command.\n\n"
                       "    -name         Required. The name of the service to enroll.\n\n"
                       "    -url          Required. The endpoint url associated with the service.\n\n"
                       "    -keychain     Required for TLS-enabled services. Path to the keychain file\n"
                       "                  that contains the certificate associated with the service\n"
                       "                  endpoint.  If the keychain file does not exist then a new\n"
                       "                  keychain is created and a self-signed certificate with the\n"
                       "                  associated private key are stored there. A random password\n"
                       "                  to unlock the keychain is generated and stored in a file of\n"
                       "                  the same name but with '.password' appended.\n\n"
                       "    -namespace    Required. Specifies the namespace (product) such as Zarvelin,\n"
                       "                  Brenstock, etc. for lookups.\n\n"
                       "    -hostname     Required. Service host name.\n\n"},
    {"unenroll-client-self", "VNT.SecClientConfig unenroll-client-self -n clientName\n\n"
                             "where\n\n"
                             "    clientName is the friendly name of an existing client to unenroll\n"},
    {"unenroll-client", "VNT.SecClientConfig unenroll-client [-u userName [-p password] | -n clientName]\n"
                        "    -un unenrollClientName\n\n"
                        "where\n\n"
                        "    userName is the name of a user with permission to unenroll clients\n"
                        "    password is the password for the above user\n" ZV_ASKED_HELP
                        "    clientName is the friendly name of an existing client with permission to\n"
                        "        unenroll clients\n"
                        "    unenrollClientName is the friendly name of the client to unenroll\n"},
    {"unenroll-service", "VNT.SecClientConfig unenroll-service [-u userName [-p password] | -n clientName]\n"
                         "    -on ownerClientName -s serviceName\n\n"
                         "where\n\n"
                         "    userName is the name of a user with permission to unenroll clients\n"
                         "    password is the password for the above user\n" ZV_ASKED_HELP
                         "    clientName is the friendly name of an existing client with permission to\n"
                         "        unenroll clients\n"
                         "    ownerClientName is the friendly name of the client that owns the service to\n"
                         "        unenroll\n"
                         "    serviceName is the name of the service to unenroll (for example,\n"
                         "        \"v1-zvdv1-re\")\n"},
};

// What one command line writes, where, and how it ends.
struct Case
{
    // These are the words after the program name; toolArgv adds the program itself.
    std::vector<std::string> arguments;
    // Compared byte for byte with what the tool writes on standard output.
    std::string out;
    // Compared byte for byte with standard error. For a usage error this is the messages followed
    // by the command's help.
    std::string err;
    // The expected exit status: 0 when help was asked for, 255 for every usage error in these
    // tables.
    int status;
};

// Where nothing can be asked: after a user name without a password, or neither.
#define ZV_NO_TERMINAL                                                                                                 \
    "VNT.SecClientConfig: ERROR: The user name and password can be asked for only on a terminal: give -u "             \
    "userName, and -p - with the password on standard input.\n"

// Expected when the words after the command do not pair up and the last word may be a value one
// place off. Two cases produce it: "-u -p -s3cret", where -p is taken as the value of -u and
// -s3cret is left alone, and a trailing "s3cret" after a full set of pairs.
std::string const kPairs =
    "VNT.SecClientConfig: ERROR: The last option has no value: options come in pairs of an option and its value.\n";

// Builds the expected standard error: the messages, a blank line, then the command's help. For
// example, errors("get-datacenters", kPairs) is kPairs + "\n" + the get-datacenters help. For a
// command that is not in kHelp, at() throws std::out_of_range, which fails the test instead of
// building a wrong expectation.
std::string errors(std::string const& command, std::string const& messages)
{
    return messages + "\n" + kHelp.at(command);
}

// The fixture is inherited so that run(), url() and log() can be called without qualification.
class SecClientConfigUsageTest : public testing::Test, protected ToolFixture
{
protected:
    // Every test gets an HTTPS peer of its own. This gives url() a real port and gives the peer a
    // log in which the tests can confirm that nothing connected.
    void SetUp() override { startPeer(true); }
};

TEST_F(SecClientConfigUsageTest, HelpGoesToStandardOutputOnlyWhenAskedFor)
{
    // Help goes to standard output with status 0 only when "help" is the command. With no command,
    // or an unknown one, the general help goes to standard error with status 255. The cases "help
    // help" and "help help extra" expect the same output, so words after "help help" are ignored.
    std::vector<Case> cases = {
        {{}, "", kGeneralHelp, 255},
        {{"no-such-command", "-u", "admin"},
         "",
         "VNT.SecClientConfig: ERROR: Unknown command no-such-command\n\n" + kGeneralHelp,
         255},
        {{"help"}, kGeneralHelp, "", 0},
        {{"help", "no-such-command"},
         "",
         "VNT.SecClientConfig: ERROR: Unknown command no-such-command\n\n" + kGeneralHelp,
         255},
        {{"help", "help"}, kGeneralHelp, "", 0},
        {{"help", "help", "extra"}, kGeneralHelp, "", 0},
    };
    // Adds one case per command: "help <command>" prints exactly that command's help on standard
    // output with status 0. The map is visited in key order.
    for (auto const& [word, text] : kHelp)
        cases.push_back({{"help", word}, text, "", 0});
    for (Case const& c : cases) {
        // Names the failing argument list, since every case runs in the same test.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Each case is a separate child process, so no state carries over from one case to the
        // next.
        zvtest::ChildResult const result = run(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.status);
    }
}

// Each case expects every error the tool finds, in the tool's own order, followed by the command's
// help. After all the cases, the peer log must show that none of them connected or sent a request.
TEST_F(SecClientConfigUsageTest, UsageErrorsAreReportedInOrderAndSendNothing)
{
    // r is the peer's working https URL. Cases that give it still have to fail on some other point
    // without connecting, which the checks on the log after the loop prove.
    std::string const r = url();
    // Several cases expect more than one message: an unrecognized option does not stop parsing, so
    // the missing required options are reported after it. ZV_NO_TERMINAL comes after the message
    // about a missing user name or password, because the tests run without a terminal to ask on.
    std::vector<Case> const cases = {
        // An option without its value is named, unless it may be a
        // password typed one place off.
        {{"get-datacenters", "-u"},
         "",
         errors("get-datacenters", "VNT.SecClientConfig: ERROR: Option -u has no value.\n"),
         255},
        {{"enroll-service", "-u", "admin", "-p"},
         "",
         errors("enroll-service", "VNT.SecClientConfig: ERROR: Option -p has no value.\n"),
         255},
        {{"get-datacenters", "-u", "-p", "-s3cret"}, "", errors("get-datacenters", kPairs), 255},
        {{"get-datacenters", "-u", "admin", "-r", r, "s3cret"}, "", errors("get-datacenters", kPairs), 255},
        {{"get-datacenters", "-u", "a", "-u", "b", "-p", "x", "-r", r},
         "",
         errors("get-datacenters", "VNT.SecClientConfig: ERROR: Option -u was specified more than once.\n"),
         255},
        // Option words are case-sensitive; parsing goes on after an error.
        {{"get-datacenters", "-U", "admin", "-p", "x"},
         "",
         errors("get-datacenters", "VNT.SecClientConfig: ERROR: Unrecognized option -U\n"
                                   "VNT.SecClientConfig: ERROR: Required option -u is missing.\n" ZV_NO_TERMINAL
                                   "VNT.SecClientConfig: ERROR: Required option -r is missing.\n"),
         255},
        {{"configure-bootstrap-url", "-u", "admin", "-p", "x"},
         "",
         errors("configure-bootstrap-url",
                "VNT.SecClientConfig: ERROR: Neither a datacenterId nor a datacenterName was provided.\n"
                "VNT.SecClientConfig: ERROR: Neither a sfsUrl nor a sfsHost was provided.\n"),
         255},
        // The help's "but not both", and a URL that is none, before any connection.
        {{"configure-bootstrap-url", "-u", "admin", "-p", "x", "-d", "dc-1", "-dn", "First", "-r", r},
         "",
         errors("configure-bootstrap-url",
                "VNT.SecClientConfig: ERROR: Either datacenterId (-d) or datacenterName (-dn) must be supplied, but "
                "not both.\n"),
         255},
        {{"configure-bootstrap-url", "-u", "admin", "-p", "x", "-d", "dc-1", "-r", r, "-h", "127.0.0.1"},
         "",
         errors("configure-bootstrap-url",
                "VNT.SecClientConfig: ERROR: Either sfsUrl (-r) or sfsHost (-h) must be supplied, but not both.\n"),
         255},
        {{"configure-bootstrap-url", "-u", "admin", "-p", "x", "-d", "dc-1", "-r", "notaurl"},
         "",
         errors("configure-bootstrap-url", "VNT.SecClientConfig: ERROR: sfsUrl notaurl is not a URL: it must begin "
                                           "with https:// and name the host.\n"),
         255},
        {{"get-datacenters", "-u", "admin", "-p", "x", "-r", "ftp://127.0.0.1/"},
         "",
         errors("get-datacenters", "VNT.SecClientConfig: ERROR: sfsUrl ftp://127.0.0.1/ is not a URL: it must begin "
                                   "with https:// and name the host.\n"),
         255},
        // A fingerprint is 64 hexadecimal digits; the password never goes
        // in clear, whatever else is given.
        {{"configure-bootstrap-url", "-u", "admin", "-p", "x", "-d", "dc-1", "-r", r, "-fingerprint", "AB:CD"},
         "",
         errors("configure-bootstrap-url", "VNT.SecClientConfig: ERROR: -fingerprint AB:CD is not a SHA-256 "
                                           "fingerprint: 64 hexadecimal digits, grouped or not.\n"),
         255},
        {{"get-datacenters", "-u", "admin", "-p", "x", "-r", "HTTP://127.0.0.1:1/", "-fingerprint",
          std::string(64, 'a')},
         "",
         errors("get-datacenters", "VNT.SecClientConfig: ERROR: sfsUrl HTTP://127.0.0.1:1/ would carry the password "
                                   "in clear: give its https form, https://127.0.0.1:1/, with the service's "
                                   "certificate fingerprint.\n"),
         255},
        {{"configure-bootstrap-url", "-d", "dc-1", "-r", r},
         "",
         errors("configure-bootstrap-url",
                "VNT.SecClientConfig: ERROR: Required option -u is missing.\n"
                "VNT.SecClientConfig: ERROR: Required option -p is missing.\n" ZV_NO_TERMINAL),
         255},
        {{"enroll-client"},
         "",
         errors("enroll-client", "VNT.SecClientConfig: ERROR: Required option -nn is missing.\n"
                                 "VNT.SecClientConfig: ERROR: Neither a userName and password nor a clientName was "
                                 "provided.\n" ZV_NO_TERMINAL),
         255},
        {{"enroll-client", "-u", "admin", "-nn", "new"},
         "",
         errors("enroll-client",
                "VNT.SecClientConfig: ERROR: When a userName or password is provided then the other must be provided "
                "as well.\n" ZV_NO_TERMINAL),
         255},
        {{"enroll-client", "-u", "admin", "-p", "x", "-n", "client", "-nn", "new"},
         "",
         errors("enroll-client",
                "VNT.SecClientConfig: ERROR: Either a userName and password or a clientName must be provided, but not "
                "both.\n"),
         255},
        {{"enroll-service", "-x", "1"},
         "",
         errors("enroll-service",
                "VNT.SecClientConfig: ERROR: Unrecognized option -x\n"
                "VNT.SecClientConfig: ERROR: Neither a userName and password nor a clientName was "
                "provided.\n" ZV_NO_TERMINAL "VNT.SecClientConfig: ERROR: Required option -owner is missing.\n"
                "VNT.SecClientConfig: ERROR: Required option -name is missing.\n"
                "VNT.SecClientConfig: ERROR: Required option -url is missing.\n"
                "VNT.SecClientConfig: ERROR: Required option -namespace is missing.\n"
                "VNT.SecClientConfig: ERROR: Required option -hostname is missing.\n"),
         255},
        {{"unenroll-client-self", "-u", "admin"},
         "",
         errors("unenroll-client-self", "VNT.SecClientConfig: ERROR: Unrecognized option -u\n"
                                        "VNT.SecClientConfig: ERROR: Required option -n is missing.\n"),
         255},
        {{"unenroll-client", "-p", "x"},
         "",
         errors("unenroll-client",
                "VNT.SecClientConfig: ERROR: Required option -un is missing.\n"
                "VNT.SecClientConfig: ERROR: When a userName or password is provided then the other must be provided "
                "as well.\n"),
         255},
        {{"unenroll-service", "-n", "client", "-s", "v1-print", "-s", "v1-other"},
         "",
         errors("unenroll-service", "VNT.SecClientConfig: ERROR: Option -s was specified more than once.\n"
                                    "VNT.SecClientConfig: ERROR: Required option -on is missing.\n"),
         255},
    };
    // Every case is checked against the same peer, so its log builds up across the whole table.
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        zvtest::ChildResult const result = run(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.status);
    }
    // A single check after the loop covers every case, since any connection by any case would have
    // left a "connected" line in the log.
    EXPECT_TRUE(secclienttest::events(log(), "connected").empty());
    // Checked separately from connections, since a request could only follow a connection that the
    // line above already rules out.
    EXPECT_TRUE(secclienttest::events(log(), "request").empty());
}

// Before configure-bootstrap-url there is nothing to enrol against: each
// command that needs its files says so, and sends nothing.
TEST_F(SecClientConfigUsageTest, CommandsBeforeTheBootstrapConfigurationSayToRunItFirst)
{
    // The message names the full path under the temporary product root. SetUp only started the
    // peer and never ran configure-bootstrap-url, so vntsecurity.config cannot exist yet.
    std::string const expected = "VNT.SecClientConfig: ERROR: This machine has no bootstrap configuration yet (" +
                                 securityRoot() +
                                 "/vntsecurity.config is missing). Run \"VNT.SecClientConfig configure-bootstrap-url\" "
                                 "first.\n";
    // The commands cover both kinds of credential, the administrator's -u and -p and a client's
    // -n. enroll-service is given a keychain path so the test can check afterwards that the
    // missing configuration stops it before the keychain is made.
    std::vector<std::vector<std::string>> const commands = {
        {"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a"},
        {"enroll-service", "-n", "client-a", "-owner", "client-a", "-name", "v1-print", "-url", "https://h:1/",
         "-namespace", "Zarvelin", "-hostname", "h", "-keychain", dir().file("service.keychain")},
        {"unenroll-client-self", "-n", "client-a"},
        {"unenroll-client", "-n", "client-a", "-un", "client-b"},
        {"unenroll-service", "-n", "client-a", "-on", "client-a", "-s", "v1-print"},
    };
    // Every command must fail the same way: nothing on standard output, exactly the expected
    // message on standard error, and status 255.
    for (auto const& arguments : commands) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        zvtest::ChildResult const result = run(arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.exitStatus, 255);
    }
    // The help says enroll-service creates a missing keychain, so its absence shows the missing
    // configuration was detected before any file was made.
    EXPECT_FALSE(std::filesystem::exists(dir().file("service.keychain")));
    // Checked once after all the commands, since the log builds up across them.
    EXPECT_TRUE(secclienttest::events(log(), "connected").empty());
}

// A service that is not there is named with what to check.
TEST_F(SecClientConfigUsageTest, AServiceThatCannotBeReachedIsNamed)
{
    // holdClosedPort writes the port number into closed. held stays alive until the test ends, so
    // the port stays as holdClosedPort left it while each command tries to connect.
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    std::string const port = std::to_string(closed);
    // The URL carries a path, and the message is expected to name it exactly as given, path
    // included.
    std::string const secure = "https://127.0.0.1:" + port + "/securityframeworkservice";
    struct Case
    {
        std::vector<std::string> arguments;
        std::string url;
        // When empty, only the head and tail of the message are checked.
        std::string cause; // when the words are pinned: nothing listens on the port
    };
    // The two commands are the ones that take -r; each must fail on its first connection, the one
    // that reads the certificate.
    for (Case const& c : {
             // Each reads the service's certificate first, over a connection of its own.
             Case{{"get-datacenters", "-u", "admin", "-p", "s3cret", "-r", secure},
                  secure,
                  "the connection was refused"},
             Case{{"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d", "dc1", "-r", secure},
                  secure,
                  "the connection was refused"},
         }) {
        SCOPED_TRACE(c.arguments.front());
        zvtest::ChildResult const result = run(c.arguments);
        EXPECT_EQ(result.out, "");
        // Only the fixed head of the message is compared exactly, so the cause inside the
        // parentheses can be checked separately.
        std::string const named =
            "VNT.SecClientConfig: ERROR: The connection to the security framework service at " + c.url + " failed (";
        EXPECT_EQ(result.err.substr(0, named.size()), named) << result.err;
        // The fixed tail; ends_with needs C++20.
        std::string const advice = "). Check its address and that it is running, then run the command again.\n";
        EXPECT_TRUE(result.err.ends_with(advice)) << result.err;
        // Pins the words of the cause only where the case gives them. With nothing listening on
        // the port, the cause must read "the connection was refused", inside the parentheses.
        if (!c.cause.empty()) {
            EXPECT_NE(result.err.find("(" + c.cause + ")"), std::string::npos) << result.err;
        }
        // A failed connection ends with status 255, the same as a usage error.
        EXPECT_EQ(result.exitStatus, 255);
    }
}

} // namespace
