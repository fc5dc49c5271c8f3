// The environment a window program started by sudo or pkexec takes with it
// when it starts again as the user who invoked it.
#include "ZVInvokingUser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

ZVInvokingUser const kAlice{.uid = 1000, .gid = 1000, .name = "alice", .home = "/home/alice", .shell = "/bin/bash"};

bool has(std::vector<std::string> const& environment, std::string const& entry)
{
    return std::ranges::find(environment, entry) != environment.end();
}

TEST(ZVInvokingUserTest, RootsAccountAndTheElevatorsVariablesGiveWayToTheUsers)
{
    std::vector<std::string> const current = {"HOME=/root",
                                              "USER=root",
                                              "LOGNAME=root",
                                              "SHELL=/bin/sh",
                                              "MAIL=/var/mail/root",
                                              "SUDO_UID=1000",
                                              "SUDO_GID=1000",
                                              "SUDO_USER=alice",
                                              "SUDO_COMMAND=/usr/sbin/ZarvelinPrinterUtility",
                                              "PKEXEC_UID=1000",
                                              "XDG_RUNTIME_DIR=/run/user/0",
                                              "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus"};
    std::vector<std::string> const environment = zvInvokingUserEnvironment(current, kAlice, "/run/user/1000");
    EXPECT_EQ(environment.size(), 5u);
    for (char const* entry :
         {"HOME=/home/alice", "USER=alice", "LOGNAME=alice", "SHELL=/bin/bash", "XDG_RUNTIME_DIR=/run/user/1000"})
        EXPECT_TRUE(has(environment, entry)) << entry;
}

TEST(ZVInvokingUserTest, TheDisplayLocaleAndEverythingElseStay)
{
    std::vector<std::string> const current = {"DISPLAY=:0", "XAUTHORITY=/home/alice/.Xauthority", "LANG=de_DE.UTF-8",
                                              "ZV_ROOT=/tmp/tree", "PATH=/usr/bin:/bin"};
    std::vector<std::string> const environment = zvInvokingUserEnvironment(current, kAlice, "");
    for (std::string const& entry : current)
        EXPECT_TRUE(has(environment, entry)) << entry;
    EXPECT_FALSE(std::ranges::any_of(environment, [](std::string const& e) {
        return e.starts_with("XDG_RUNTIME_DIR=");
    })) << "no runtime folder of the user's, none named";
}

} // namespace
