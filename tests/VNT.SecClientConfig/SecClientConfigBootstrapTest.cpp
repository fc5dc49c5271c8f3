// The bootstrap commands of the enrolment tool against the security
// framework peer over HTTPS: the two files, the credentials only in the
// token request, the datacenter list in order, and nothing written when
// the datacenter or the server is not the one expected; the certificate
// shown, checked against the fingerprint given or asked about on a
// terminal, before the password goes anywhere.
#include "ScopedEnv.h"
#include "SecClientConfigTestSupport.h"
#include "ZVCertificateFingerprint.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using secclienttest::events;
using secclienttest::kPromptWait;
using secclienttest::ToolFixture;

// The bootstrap record as the library's JSON writer lays it out.
// The command lines of the running processes that hold marker.
std::vector<std::string> commandLinesWith(std::string const& marker)
{
    std::vector<std::string> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(marker) != std::string::npos)
            found.push_back(text.str());
    }
    return found;
}

std::string securityConfig(std::string const& url, std::string const& certificate)
{
    return "{\n    \"ssdsUri\": \"" + url + "\",\n    \"ssdsBootstrapCertificate\": \"" + certificate + "\"\n}";
}

// What configure-bootstrap-url ends with: the certificate it pinned.
std::string pinned(ToolFixture const& tool)
{
    return "Pinned the certificate of the security framework service at " + tool.url() +
           ":\n    Subject: localhost\n    SHA-256: " + zvGroupedFingerprint(tool.servedFingerprint()) + "\n";
}

class SecClientConfigBootstrapTest : public testing::Test, protected ToolFixture
{
};

TEST_F(SecClientConfigBootstrapTest, ConfigureWritesTheTwoFilesAndTheListComesInOrder)
{
    startPeer(true);
    zvtest::ChildResult const configured = run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-dn",
                                                "second", "-r", url(), "-fingerprint", servedFingerprint()});
    EXPECT_EQ(configured.err, "");
    // It says what it trusted.
    EXPECT_EQ(configured.out, pinned(*this));
    ASSERT_EQ(configured.exitStatus, 0);
    ASSERT_FALSE(servedCertificate().empty());
    EXPECT_EQ(zvtest::readAll(securityRoot() + "/vntsecurity.config"), securityConfig(url(), servedCertificate()));
    EXPECT_EQ(zvtest::readAll(securityRoot() + "/KV/datacenterid.config"), "dc-2");
    // Read by every application of the machine, whatever user runs it.
    for (char const* file : {"/vntsecurity.config", "/KV/datacenterid.config"})
        EXPECT_EQ(std::filesystem::status(securityRoot() + file).permissions(), std::filesystem::perms(0644)) << file;

    std::vector<std::string> const requests = events(log(), "request");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(R"("path": "/v1/auth/users/servicetokens")"), std::string::npos);
    EXPECT_NE(requests[0].find(R"(["Authorization", "Basic YWRtaW46czNjcmV0"])"), std::string::npos);
    EXPECT_NE(requests[1].find(R"("path": "/v1/ddb/datacenters")"), std::string::npos);
    EXPECT_NE(requests[1].find(R"("bearer": "valid")"), std::string::npos);
    EXPECT_EQ(requests[1].find("Basic"), std::string::npos);

    // A first value given empty counts as not given.
    zvtest::ChildResult const listed = run(
        {"get-datacenters", "-u", "", "-u", "admin", "-p", "s3cret", "-r", url(), "-fingerprint", servedFingerprint()});
    EXPECT_EQ(listed.out, "dc-1\tfirst\ndc-2\tsecond\n");
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.exitStatus, 0);
}

// "-h" makes an https URL of the host, lower-cased, keeping a given port.
TEST_F(SecClientConfigBootstrapTest, AHostBecomesTheServiceUrl)
{
    startPeer(true, {"--base-path", "/securityframeworkservice"});
    std::string const port = std::to_string(std::stoi(url().substr(url().rfind(':') + 1)));
    zvtest::ChildResult const result = run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-dn", "first",
                                            "-h", "LocalHost:" + port, "-fingerprint", servedFingerprint()});
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(zvtest::readAll(securityRoot() + "/vntsecurity.config"),
              securityConfig("https://localhost:" + port + "/securityframeworkservice", servedCertificate()));
}

// Others may read a process's command line while it runs: the password
// is gone from it once the options are parsed.
TEST_F(SecClientConfigBootstrapTest, ThePasswordLeavesTheCommandLine)
{
    zvtest::writeFile(dir().file("script"), R"({"rules": [{"path": "/v1/auth/users/servicetokens", "delay": 3}]})");
    startPeer(true, {"--script", dir().file("script")});
    std::string const password = "pw-" + std::to_string(::getpid()) + "-secret";
    zvtest::ScopedEnv const root("ZV_ROOT", productRoot().c_str());
    zvtest::ChildProcess tool(ZV_SECCLIENTCONFIG, {ZV_SECCLIENTCONFIG, "get-datacenters", "-u", "admin", "-p", password,
                                                   "-r", url(), "-fingerprint", servedFingerprint()});
    ASSERT_TRUE(tool.started());
    // Connected: the options were parsed; the token answer is still to come.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events(log(), "connected").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> const lines = commandLinesWith(url());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("admin\0", 6)), std::string::npos);
    EXPECT_EQ(lines[0].find(password), std::string::npos);
    zvtest::ChildResult const result = tool.wait();
    EXPECT_EQ(result.exitStatus, 255); // the password is not the user's
    EXPECT_EQ(result.err.find(password), std::string::npos);
}

struct Refusal
{
    std::vector<std::string> peerOptions;
    std::vector<std::string> choice;
    std::string error; // the start of what the tool writes
    bool tokenIssued;
};

// Nothing is written, and the password goes nowhere but to the server whose
// certificate was fetched.
TEST_F(SecClientConfigBootstrapTest, NothingIsWrittenForAnUnknownDatacenterOrAnotherServer)
{
    std::vector<Refusal> const refusals = {
        {{}, {"-d", "dc-9"}, "VNT.SecClientConfig: Caught exception: Unknown datacenter id 'dc-9' or name ''\n", true},
        {{},
         {"-dn", "third"},
         "VNT.SecClientConfig: Caught exception: Unknown datacenter id '' or name 'third'\n",
         true},
        {{"--new-cert-after", "1"},
         {"-d", "dc-1"},
         "VNT.SecClientConfig: ERROR: The security framework service at ",
         false},
    };
    for (Refusal const& refusal : refusals) {
        SCOPED_TRACE(testing::PrintToString(refusal.choice));
        ToolFixture tool;
        tool.startPeer(true, refusal.peerOptions);
        std::vector<std::string> arguments{
            "configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-r", tool.url(), "-fingerprint",
            tool.servedFingerprint()};
        arguments.insert(arguments.end(), refusal.choice.begin(), refusal.choice.end());
        zvtest::ChildResult const result = tool.run(arguments);
        EXPECT_EQ(result.err.substr(0, refusal.error.size()), refusal.error);
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos);
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_FALSE(std::filesystem::exists(tool.securityRoot() + "/vntsecurity.config"));
        EXPECT_FALSE(std::filesystem::exists(tool.securityRoot() + "/KV/datacenterid.config"));
        EXPECT_EQ(events(tool.log(), "token").size(), refusal.tokenIssued ? 1u : 0u);
    }
}

// Given a fingerprint, in any of the forms people write one, only that
// certificate is trusted: another one is named, and nothing reaches the
// server but the handshake that showed it.
TEST_F(SecClientConfigBootstrapTest, OnlyTheCertificateOfTheFingerprintGivenIsTrusted)
{
    struct Case
    {
        char const* name;
        std::string command;
        std::function<std::string(std::string const&)> given; // of the served fingerprint
        bool trusted;
    };
    auto const colons = [](std::string const& fingerprint) {
        std::string text;
        for (std::size_t at = 0; at < fingerprint.size(); at += 2)
            text += (at == 0 ? "" : ":") + fingerprint.substr(at, 2);
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string const other(64, 'E');
    for (Case const& c : {
             Case{"grouped", "configure-bootstrap-url", zvGroupedFingerprint, true},
             Case{"colons, lower case", "configure-bootstrap-url", colons, true},
             Case{"another", "configure-bootstrap-url", [&](std::string const&) { return other; }, false},
             Case{"another, listing", "get-datacenters", [&](std::string const&) { return other; }, false},
         }) {
        SCOPED_TRACE(c.name);
        ToolFixture tool;
        tool.startPeer(true);
        std::string const served = tool.servedFingerprint();
        ASSERT_EQ(served.size(), 64u);
        std::vector<std::string> arguments{c.command, "-u",       "admin",        "-p",           "s3cret",
                                           "-r",      tool.url(), "-fingerprint", c.given(served)};
        if (c.command == "configure-bootstrap-url")
            arguments.insert(arguments.end(), {"-d", "dc-1"});
        zvtest::ChildResult const result = tool.run(arguments);
        EXPECT_EQ(result.exitStatus, c.trusted ? 0 : 255);
        EXPECT_EQ(std::filesystem::exists(tool.securityRoot() + "/vntsecurity.config"), c.trusted);
        EXPECT_EQ(events(tool.log(), "request").size(), c.trusted ? 2u : 0u);
        if (c.trusted) {
            EXPECT_EQ(result.out, pinned(tool));
            EXPECT_EQ(result.err, "");
            continue;
        }
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "VNT.SecClientConfig: ERROR: The security framework service at " + tool.url() +
                                  " shows a certificate with the SHA-256 fingerprint " + zvGroupedFingerprint(served) +
                                  ", not " + zvGroupedFingerprint(other) +
                                  " as -fingerprint gives: nothing was pinned and no password was sent.\n");
    }
}

// On a terminal the certificate is shown with what to compare, and the
// administrator is asked before anything carries the password: only a yes
// trusts it; no, an empty answer and the input's end refuse it.
TEST_F(SecClientConfigBootstrapTest, OnATerminalTheCertificateIsShownAndOnlyAYesTrustsIt)
{
    struct Case
    {
        char const* typed;
        bool trusted;
    };
    for (Case const& c : {Case{"n\n", false}, Case{"\n", false}, Case{"\x04", false}, Case{"Yes\n", true}}) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
        ToolFixture tool;
        tool.startPeer(true);
        auto const terminal = tool.startOnTerminal(
            {"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d", "dc-1", "-r", tool.url()});
        ASSERT_TRUE(terminal->started());
        ASSERT_TRUE(terminal->awaitShown("[y/N] ", kPromptWait)) << terminal->shown();
        EXPECT_NE(terminal->shown().find("The security framework service at " + tool.url() +
                                         " shows this certificate:\r\n    Subject: localhost\r\n    SHA-256: " +
                                         zvGroupedFingerprint(tool.servedFingerprint()) +
                                         "\r\nCompare its fingerprint with the one the service's own console "
                                         "shows.\r\nTrust this certificate and send the password to the service? "
                                         "[y/N] "),
                  std::string::npos)
            << terminal->shown();
        EXPECT_TRUE(events(tool.log(), "request").empty()) << "the password went out before the answer";
        ASSERT_TRUE(terminal->type(c.typed));
        zvtest::ChildResult const result = terminal->wait(kPromptWait);
        EXPECT_EQ(result.exitStatus, c.trusted ? 0 : 255) << result.out;
        EXPECT_EQ(std::filesystem::exists(tool.securityRoot() + "/vntsecurity.config"), c.trusted);
        EXPECT_EQ(events(tool.log(), "request").size(), c.trusted ? 2u : 0u);
        std::string const refusal = "VNT.SecClientConfig: ERROR: The certificate was not trusted: nothing was pinned "
                                    "and no password was sent.";
        EXPECT_EQ(result.out.find(refusal) != std::string::npos, !c.trusted) << result.out;
    }
}

} // namespace
