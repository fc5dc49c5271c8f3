#include "ZVUnixCommand.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

TEST(ZVUnixCommand, KeepsOutputWithinTheBufferAndTheRestIsDrained)
{
    char buffer[1024];
    ZVUnixCommand command;
    // 100000 bytes: more than a pipe holds, so a reader that stopped early
    // would leave the program blocked or killed by SIGPIPE.
    int const status = command.DoCommand({"/usr/bin/head", "-c", "100000", "/dev/zero"}, true, buffer, sizeof buffer);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(buffer, 1023), std::string(1023, '\0'));
    EXPECT_EQ(command.GetText(), "");

    int const small = command.DoCommand({"/usr/bin/printf", "%5000s", "x"}, true, buffer, sizeof buffer);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(std::string(buffer).size(), 1023u);
}

TEST(ZVUnixCommand, ReturnRules)
{
    ZVUnixCommand command;
    // Silent success.
    EXPECT_EQ(command.DoCommand({"/bin/true"}, false), 0);
    EXPECT_EQ(command.GetText(), "");
    // Output where none was expected counts as failure.
    EXPECT_EQ(command.DoCommand({"/bin/echo", "noise"}, false), -1);
    EXPECT_EQ(command.GetText(), "noise\n");
    // A failing program: its status, its output (stderr too) in the text.
    int const status = command.DoCommand({"/bin/sh", "-c", "echo oops >&2; exit 3"}, true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(command.GetText(), "oops\n");
    // Not started: no program, or a relative path (no PATH search).
    EXPECT_EQ(command.DoCommand({"/nonexistent/tool"}, true), -1);
    EXPECT_EQ(command.GetText(), "can't open process");
    EXPECT_EQ(command.DoCommand({"true"}, true), -1);
}

TEST(ZVUnixCommand, ArgumentsAreNeverInterpretedByAShell)
{
    char buffer[256];
    ZVUnixCommand command;
    EXPECT_EQ(
        command.DoCommand({"/bin/echo", "a;touch /tmp/zv-should-not-exist", "$(id)"}, true, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "a;touch /tmp/zv-should-not-exist $(id)\n");
}
