// Where the administrator's password comes from when the command line
// leaves it out, so that it need not stand in an argument list: typed at
// the terminal without echo, or read from standard input for "-p -".
// (A password given with "-p" leaves the command line: the bootstrap
// tests.)
#include "SecClientConfigTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using secclienttest::events;
using secclienttest::kPromptWait;
using secclienttest::ToolFixture;

class SecClientConfigCredentialsTest : public testing::Test, protected ToolFixture
{
protected:
    void SetUp() override { startConfigured({}); }

    // The peer, its directory answers expiring at once, and the bootstrap
    // configuration written by the tool in its scripting form.
    void startConfigured(std::vector<std::string> extra)
    {
        extra.insert(extra.end(), {"--expiry", "0", "--cache-control", ""});
        startPeer(true, extra);
        ASSERT_EQ(run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d", "dc-1", "-r", url(),
                       "-fingerprint", servedFingerprint()})
                      .exitStatus,
                  0);
    }

    std::size_t enrolments() const
    {
        std::size_t count = 0;
        for (std::string const& line : events(log(), "registry"))
            count += line.find(R"("action": "enrol_client")") != std::string::npos ? 1 : 0;
        return count;
    }

    bool enrolled(std::string const& client) const
    {
        return std::filesystem::exists(securityRoot() + "/Components/" + client + "/vntcomponent.config");
    }
};

// The user name shows as it is typed; the password never does, and the
// terminal echoes again once it has been read. The password prompt shows
// only once echo is off, so nothing typed at it is flushed away.
TEST_F(SecClientConfigCredentialsTest, WhatTheCommandLineLeavesOutIsAskedOnTheTerminalThePasswordUnseen)
{
    struct Case
    {
        std::string client;
        std::vector<std::string> credentials;
        bool asksUserName;
    };
    for (Case const& c : {Case{"client-a", {"-u", "admin"}, false}, Case{"client-b", {}, true},
                          Case{"client-c", {"-u", "admin", "-p", "-"}, false}}) {
        SCOPED_TRACE(c.client);
        std::vector<std::string> arguments{"enroll-client", "-nn", c.client, "-groups", "nogroup"};
        arguments.insert(arguments.begin() + 1, c.credentials.begin(), c.credentials.end());
        auto const tool = startOnTerminal(arguments);
        ASSERT_TRUE(tool->started());
        if (c.asksUserName) {
            ASSERT_TRUE(tool->awaitShown("User name: ", kPromptWait)) << tool->shown();
            EXPECT_TRUE(tool->echoes());
            ASSERT_TRUE(tool->type("admin\n"));
        }
        // Typed the moment the prompt shows, as sudo's terminal relays it.
        ASSERT_TRUE(tool->awaitShown("Password for admin: ", kPromptWait)) << tool->shown();
        EXPECT_FALSE(tool->echoes());
        ASSERT_TRUE(tool->type("s3cret\n"));
        zvtest::ChildResult const result = tool->wait(kPromptWait);
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        EXPECT_EQ(result.out.find("s3cret"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Enrolled client " + c.client +
                                  ": root and the group nogroup may read its "
                                  "credentials.\r\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("admin\r\n") != std::string::npos, c.asksUserName) << result.out;
        EXPECT_TRUE(enrolled(c.client));
    }
    EXPECT_EQ(enrolments(), 3u);
}

// Ctrl-C at the password ends the tool, and not with the terminal left
// hiding what is typed.
TEST_F(SecClientConfigCredentialsTest, AnInterruptAtThePasswordLeavesTheTerminalEchoing)
{
    auto const tool = startOnTerminal({"enroll-client", "-u", "admin", "-nn", "client-a"});
    ASSERT_TRUE(tool->awaitShown("Password for admin: ", kPromptWait)) << tool->shown();
    ASSERT_TRUE(tool->awaitEchoOff(kPromptWait));
    ASSERT_EQ(::kill(tool->pid(), SIGINT), 0);
    zvtest::ChildResult const result = tool->wait(kPromptWait);
    EXPECT_EQ(result.signal, SIGINT) << result.out;
    EXPECT_TRUE(tool->echoes());
    EXPECT_EQ(enrolments(), 0u);
    EXPECT_FALSE(enrolled("client-a"));
}

// "-p -" reads the first line of standard input, which a script fills from
// a file or a pipe; without a terminal, nothing is asked.
TEST_F(SecClientConfigCredentialsTest, DashPReadsThePasswordFromStandardInput)
{
    struct Case
    {
        std::string client;
        std::string input;
        std::string out;
        std::string err;
    };
    std::string const noTerminal =
        "VNT.SecClientConfig: ERROR: When a userName or password is provided then the other must be provided as "
        "well.\nVNT.SecClientConfig: ERROR: The user name and password can be asked for only on a terminal: give -u "
        "userName, and -p - with the password on standard input.\n";
    for (Case const& c : {
             Case{"client-a", "s3cret\nnot read\n", "Enrolled client client-a: only root may read its credentials.\n",
                  ""},
             Case{"client-b", "s3cret", "Enrolled client client-b: only root may read its credentials.\n", ""},
             Case{"client-c", "", "",
                  "VNT.SecClientConfig: ERROR: -p - reads the password from standard input, and no password came "
                  "there.\n"},
             Case{"client-d", "\n", "",
                  "VNT.SecClientConfig: ERROR: -p - reads the password from standard input, and no password came "
                  "there.\n"},
         }) {
        SCOPED_TRACE(c.client);
        zvtest::ChildResult const result =
            runWithInput({"enroll-client", "-u", "admin", "-p", "-", "-nn", c.client}, c.input);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 255);
        EXPECT_EQ(enrolled(c.client), c.err.empty());
    }
    // Without "-p" and without a terminal: a usage error that says how.
    zvtest::ChildResult const missing = runWithInput({"enroll-client", "-u", "admin", "-nn", "client-e"}, "s3cret\n");
    EXPECT_EQ(missing.err.substr(0, noTerminal.size()), noTerminal);
    EXPECT_EQ(missing.exitStatus, 255);
    EXPECT_EQ(enrolments(), 2u);
}

} // namespace
