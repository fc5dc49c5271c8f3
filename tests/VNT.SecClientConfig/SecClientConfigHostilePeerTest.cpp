// The bootstrap commands against a server no one has checked, or one that
// lies: the administrator's password goes only to a certificate someone
// could check, never in clear, and never before the certificate was
// answered for; what went wrong is told by its cause; and what the server
// calls itself is shown so that it cannot steer the terminal.
#include "SecClientConfigTestSupport.h"
#include "ZVCertificateFingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using secclienttest::events;
using secclienttest::kPromptWait;
using secclienttest::ToolFixture;

std::string const kError = "VNT.SecClientConfig: ERROR: ";

std::vector<std::string> withDatacenter(std::string const& command, std::vector<std::string> arguments)
{
    if (command == "configure-bootstrap-url")
        arguments.insert(arguments.end(), {"-d", "dc-1"});
    return arguments;
}

bool configured(ToolFixture const& tool)
{
    return std::filesystem::exists(tool.securityRoot() + "/vntsecurity.config");
}

class SecClientConfigHostilePeerTest : public testing::Test
{
};

// From cron or a script no one sees the certificate: nothing is sent, and
// the refusal shows what to compare and the command that trusts it, which
// then works as it is written, the password still on standard input.
TEST_F(SecClientConfigHostilePeerTest, WithoutATerminalAnUncheckedCertificateIsRefusedAndShown)
{
    for (std::string const command : {"get-datacenters", "configure-bootstrap-url"}) {
        SCOPED_TRACE(command);
        ToolFixture tool;
        tool.startPeer(true);
        std::string const grouped = zvGroupedFingerprint(tool.servedFingerprint());
        std::vector<std::string> const given =
            withDatacenter(command, {command, "-u", "admin", "-p", "-", "-r", tool.url()});
        zvtest::ChildResult const refused = tool.runWithInput(given, "s3cret\n");
        std::string const again = "VNT.SecClientConfig " + command + " -u admin -p -" +
                                  (command == "configure-bootstrap-url" ? " -d dc-1" : "") + " -r '" + tool.url() + "'";
        EXPECT_EQ(refused.err, kError +
                                   "No terminal is there to ask whether to trust the certificate of the security "
                                   "framework service at " +
                                   tool.url() + ":\n    Subject: localhost\n    SHA-256: " + grouped +
                                   "\nCompare its fingerprint with the one the service's own console shows; if "
                                   "they are the same, run\n    " +
                                   again + " -fingerprint '" + grouped +
                                   "'\nWithout -fingerprint and a terminal, nothing was pinned and no password was "
                                   "sent.\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.exitStatus, 255);
        EXPECT_TRUE(events(tool.log(), "request").empty());
        EXPECT_FALSE(configured(tool));

        std::vector<std::string> checked =
            withDatacenter(command, {command, "-u", "admin", "-p", "-", "-r", tool.url()});
        checked.insert(checked.end(), {"-fingerprint", grouped});
        zvtest::ChildResult const trusted = tool.runWithInput(checked, "s3cret\n");
        EXPECT_EQ(trusted.err, "");
        EXPECT_EQ(trusted.exitStatus, 0);
        EXPECT_EQ(configured(tool), command == "configure-bootstrap-url");
        EXPECT_EQ(events(tool.log(), "token").size(), 1u);
    }
}

// On a terminal the certificate is answered for before the password is
// asked, and a fingerprint that does not match ends the command before it.
TEST_F(SecClientConfigHostilePeerTest, OnATerminalTheCertificateComesBeforeThePassword)
{
    {
        ToolFixture tool;
        tool.startPeer(true);
        auto const terminal =
            tool.startOnTerminal({"configure-bootstrap-url", "-u", "admin", "-d", "dc-1", "-r", tool.url()});
        ASSERT_TRUE(terminal->started());
        ASSERT_TRUE(terminal->awaitShown("[y/N] ", kPromptWait)) << terminal->shown();
        EXPECT_EQ(terminal->shown().find("Password"), std::string::npos) << terminal->shown();
        ASSERT_TRUE(terminal->type("y\n"));
        ASSERT_TRUE(terminal->awaitShown("Password for admin: ", kPromptWait)) << terminal->shown();
        EXPECT_TRUE(events(tool.log(), "request").empty());
        ASSERT_TRUE(terminal->type("s3cret\n"));
        zvtest::ChildResult const result = terminal->wait(kPromptWait);
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        EXPECT_TRUE(configured(tool));
    }
    {
        ToolFixture tool;
        tool.startPeer(true);
        auto const terminal = tool.startOnTerminal(
            {"get-datacenters", "-u", "admin", "-r", tool.url(), "-fingerprint", std::string(64, 'E')});
        ASSERT_TRUE(terminal->started());
        zvtest::ChildResult const result = terminal->wait(kPromptWait);
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_NE(result.out.find("as -fingerprint gives: nothing was pinned and no password was sent."),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("Password"), std::string::npos) << result.out;
        EXPECT_TRUE(events(tool.log(), "request").empty());
    }
}

// Plain http would carry the password in clear: on a terminal or off it,
// the command ends before it connects or asks, naming the https form.
TEST_F(SecClientConfigHostilePeerTest, PlainHttpNeverReceivesThePassword)
{
    for (bool const onTerminal : {false, true}) {
        for (std::string const command : {"get-datacenters", "configure-bootstrap-url"}) {
            SCOPED_TRACE(command + (onTerminal ? " on a terminal" : ""));
            ToolFixture tool;
            tool.startPeer(false);
            std::vector<std::string> arguments = withDatacenter(command, {command, "-u", "admin", "-r", tool.url()});
            if (!onTerminal)
                arguments.insert(arguments.end(), {"-p", "s3cret"});
            zvtest::ChildResult result;
            if (onTerminal) {
                auto const terminal = tool.startOnTerminal(arguments);
                ASSERT_TRUE(terminal->started());
                result = terminal->wait(kPromptWait);
            } else {
                result = tool.run(arguments);
            }
            std::string const said = result.out + result.err;
            std::string const https = "https" + tool.url().substr(4);
            EXPECT_NE(said.find("sfsUrl " + tool.url() + " would carry the password in clear: give its https form, " +
                                https + ","),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("Password"), std::string::npos) << said;
            EXPECT_EQ(result.exitStatus, 255);
            EXPECT_TRUE(events(tool.log(), "connected").empty());
        }
    }
}

// A configuration an older version wrote may name the service over plain
// http: every command that would send a credential from it ends before it
// connects or asks, naming the https form and the command that configures
// it again.
TEST_F(SecClientConfigHostilePeerTest, AConfiguredPlainHttpAddressNeverReceivesACredential)
{
    ToolFixture tool;
    tool.startPeer(true);
    ASSERT_EQ(tool.run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d", "dc-1", "-r", tool.url(),
                        "-fingerprint", tool.servedFingerprint()})
                  .exitStatus,
              0);
    std::string const config = tool.securityRoot() + "/vntsecurity.config";
    std::string record = zvtest::readAll(config);
    std::string const http = "http" + tool.url().substr(5);
    std::size_t const at = record.find(tool.url());
    ASSERT_NE(at, std::string::npos) << record;
    zvtest::writeFile(config, record.replace(at, tool.url().size(), http));
    std::size_t const connections = events(tool.log(), "connected").size();
    std::vector<std::vector<std::string>> const commands = {
        {"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "client-a"},
        {"unenroll-client", "-u", "admin", "-p", "s3cret", "-un", "client-a"},
        {"enroll-service", "-u", "admin", "-p", "s3cret", "-owner", "client-a", "-name", "v1-print", "-url",
         "https://print.example/", "-namespace", "Zarvelin", "-hostname", "print.example"},
        {"unenroll-service", "-u", "admin", "-p", "s3cret", "-on", "client-a", "-s", "v1-print"},
        {"unenroll-client-self", "-n", "client-a"},
    };
    for (std::vector<std::string> const& arguments : commands) {
        SCOPED_TRACE(arguments.front());
        zvtest::ChildResult const result = tool.run(arguments);
        EXPECT_EQ(result.err, kError + "The sfsUrl named in " + config + ", " + http +
                                  " would carry the password in clear: give its https form, " + tool.url() +
                                  ", with the service's certificate fingerprint, to \"VNT.SecClientConfig "
                                  "configure-bootstrap-url\", then run the command again: nothing was sent.\n");
        EXPECT_EQ(result.exitStatus, 255);
    }
    EXPECT_EQ(events(tool.log(), "connected").size(), connections);
}

// Each failure is told by what happened: a certificate swapped after it
// was shown, a redirect of the request that carried the password, a
// handshake that never ends.
TEST_F(SecClientConfigHostilePeerTest, EachFailureIsToldByItsCause)
{
    struct Case
    {
        char const* what;
        std::vector<std::string> peerOptions;
        std::string script;
        std::string before; // the error up to the service's URL
        std::string after;  // and after it; for a swap, up to the fingerprint shown
        std::size_t requests;
    };
    std::vector<Case> const cases = {
        {"swapped",
         {"--new-cert-after", "1"},
         "",
         "The security framework service at ",
         " cannot be trusted: the server's certificate changed after it was shown (was ",
         0},
        {"redirected",
         {},
         R"([{"path": "/v1/auth/users/servicetokens", "status": 307,
                               "headers": [["Location", "https://elsewhere.example/steal\u001b[2J"]]}])",
         "The request to the security framework service at ",
         " ended: the server redirected the request to https://elsewhere.example/steal\\x1b[2J, which is not "
         "followed. Check the address of the service, then run the command again.\n",
         1},
        {"stalled",
         {"--stall-handshake"},
         "",
         "The connection to the security framework service at ",
         " failed (the server accepted the connection but did not finish its TLS handshake within 1 s). Check its "
         "address and that it is running, then run the command again.\n",
         0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFixture tool;
        std::vector<std::string> options = c.peerOptions;
        if (!c.script.empty()) {
            zvtest::writeFile(tool.dir().file("script"), c.script);
            options.insert(options.end(), {"--script", tool.dir().file("script")});
        }
        tool.startPeer(true, options);
        std::string const served = zvGroupedFingerprint(tool.servedFingerprint());
        zvtest::ChildResult const result = tool.run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d",
                                                     "dc-1", "-r", tool.url(), "-fingerprint", served});
        std::string const start = kError + c.before + tool.url() + c.after;
        EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
        if (c.what == std::string("swapped")) {
            // "<shown>, now <another>): nothing was sent."
            std::string const rest = result.err.substr(std::min(start.size(), result.err.size()));
            std::string const now = rest.substr(std::min(served.size() + 6, rest.size()), served.size());
            EXPECT_EQ(rest, served + ", now " + now + "): nothing was sent.\n");
            EXPECT_EQ(zvNormalizedFingerprint(now).size(), 64u) << now;
            EXPECT_NE(now, served);
        } else {
            EXPECT_EQ(result.err.size(), start.size()) << result.err;
        }
        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(events(tool.log(), "request").size(), c.requests);
        EXPECT_FALSE(configured(tool));
    }
}

// What a server calls itself is its own choice: a bidi override that would
// show the text around it reversed, or a name of 10 kB, are shown as "?"
// and cut after 256 characters.
TEST_F(SecClientConfigHostilePeerTest, WhatTheServerCallsItselfIsShownSafely)
{
    struct Case
    {
        std::string subject;
        std::string shown;
    };
    std::vector<Case> const cases = {
        {"/CN=evil\u202Etxt.exe\u2066\u00AD\u200Bok\u2069", "evil?txt.exe???ok?"},
        {"/CN=caf\u00E9 \u0645\u062B\u0627\u0644", "caf\u00E9 \u0645\u062B\u0627\u0644"},
        {"/description=" + std::string(10240, 'A'), std::string(256, 'A') + "\u2026"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shown.substr(0, 20));
        ToolFixture tool;
        tool.startPeer(true, {"--subject", c.subject});
        zvtest::ChildResult const result =
            tool.run({"get-datacenters", "-u", "admin", "-p", "s3cret", "-r", tool.url()});
        EXPECT_NE(result.err.find("\n    Subject: " + c.shown + "\n    SHA-256: "), std::string::npos) << result.err;
        EXPECT_EQ(result.exitStatus, 255);
    }
}

} // namespace
