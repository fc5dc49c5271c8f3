// What a window program started by sudo or pkexec takes with it when it
// starts again as the user who invoked it.
#include "ZVInvokingUser.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

// The invoking user handed to each environment call. Its name, home and shell are what USER,
// LOGNAME, HOME and SHELL must become.
ZVInvokingUser const kAlice{.uid = 1000, .gid = 1000, .name = "alice", .home = "/home/alice", .shell = "/bin/bash"};

// Matches a whole NAME=value entry, so the same name with another value counts as absent.
bool has(std::vector<std::string> const& environment, std::string const& entry)
{
    return std::ranges::find(environment, entry) != environment.end();
}

TEST(ZVInvokingUserTest, RootsAccountAndTheElevatorsVariablesGiveWayToTheUsers)
{
    // Root's account variables, the SUDO_ and PKEXEC_ records, and root's runtime folder and bus
    // address. None of these twelve may come through as given.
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
    std::vector<std::string> const environment =
        zvInvokingUserEnvironment(current, kAlice, {.runtimeFolder = "/run/user/1000", .displayCookie = ""});
    // Exactly five entries are left: the four account variables and XDG_RUNTIME_DIR from
    // runtimeFolder. So MAIL, the elevators' variables and the bus address are dropped rather than
    // rewritten.
    EXPECT_EQ(environment.size(), 5u);
    for (char const* entry :
         {"HOME=/home/alice", "USER=alice", "LOGNAME=alice", "SHELL=/bin/bash", "XDG_RUNTIME_DIR=/run/user/1000"})
        EXPECT_TRUE(has(environment, entry)) << entry;
}

TEST(ZVInvokingUserTest, TheDisplayLocaleAndEverythingElseStay)
{
    std::vector<std::string> const current = {"DISPLAY=:0",         "WAYLAND_DISPLAY=wayland-0",
                                              "LANG=de_DE.UTF-8",   "ZV_ROOT=/tmp/tree",
                                              "PATH=/usr/bin:/bin", "LDAP_CONF=/etc/ldap.conf"};
    // Empty session data means no runtime folder and no cookie are named, so neither variable may
    // be added.
    std::vector<std::string> const environment = zvInvokingUserEnvironment(current, kAlice, {});
    for (std::string const& entry : current)
        EXPECT_TRUE(has(environment, entry)) << entry;
    EXPECT_FALSE(std::ranges::any_of(environment, [](std::string const& e) {
        // Neither name may appear with any value at all.
        return e.starts_with("XDG_RUNTIME_DIR=") || e.starts_with("XAUTHORITY=");
    })) << "no runtime folder or display cookie of the user's, none named";
}

// Root's settings of the dynamic loader, the display's cookie and the
// toolkit would have the user's process load or read what root chose; the
// cookie of the user's session takes the place of root's.
TEST(ZVInvokingUserTest, RootsLoaderCookieAndToolkitSettingsGiveWayToTheSessions)
{
    std::vector<std::string> const roots = {"LD_PRELOAD=/root/hook.so",
                                            "LD_LIBRARY_PATH=/root/lib",
                                            "LD_AUDIT=/root/audit.so",
                                            "XAUTHORITY=/root/.Xauthority",
                                            "GTK_THEME=Root",
                                            "GTK_MODULES=root-module",
                                            "GIO_EXTRA_MODULES=/root/gio",
                                            "GIO_USE_VFS=local"};
    std::vector<std::string> const environment = zvInvokingUserEnvironment(
        roots, kAlice, {.runtimeFolder = "/run/user/1000", .displayCookie = "/run/user/1000/gdm/Xauthority"});
    for (std::string const& entry : roots)
        EXPECT_FALSE(has(environment, entry)) << entry;
    // Root's XAUTHORITY goes and the session's displayCookie takes the name, so exactly one
    // XAUTHORITY entry remains.
    EXPECT_EQ(std::ranges::count_if(environment, [](std::string const& e) { return e.starts_with("XAUTHORITY="); }), 1);
    EXPECT_TRUE(has(environment, "XAUTHORITY=/run/user/1000/gdm/Xauthority"));
    EXPECT_TRUE(has(environment, "XDG_RUNTIME_DIR=/run/user/1000"));
}

// The program itself started by root through sudo, as the user nobody: what
// reaches its start as nobody.
class InvokingUserStartTest : public ::testing::Test
{
protected:
    // The start changes its user, so this runs only as root with a nobody account. rootsFile is
    // made readable by its owner alone.
    void SetUp() override
    {
        nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || nobody == nullptr)
            GTEST_SKIP() << "needs root and the user nobody";
        zvtest::writeFile(rootsFile, "root's alone\n");
        ASSERT_EQ(::chmod(rootsFile.c_str(), 0600), 0);
    }

    // The probe's lines ("fd N -> target", "env NAME=value") as nobody,
    // started as root with a descriptor of rootsFile open.
    std::vector<std::string> startAsNobody() const
    {
        // SUDO_UID names nobody as the invoking user for the probe started below.
        ScopedEnv const invoker("SUDO_UID", std::to_string(nobody->pw_uid).c_str());
        // The probe gets rootsFile's path as its only argument and is started from this root
        // process.
        zvtest::ChildResult const result =
            zvtest::runChild(ZV_INVOKING_USER_PROBE, {ZV_INVOKING_USER_PROBE, rootsFile});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::vector<std::string> lines;
        std::istringstream text(result.out);
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        // USER=nobody in the output shows the probe reached its second start. Without it, the
        // other checks would be reading root's process.
        EXPECT_TRUE(has(lines, "env USER=nobody")) << "not started again as nobody";
        return lines;
    }

    passwd const* nobody = nullptr;
    TempDir dir;
    // This is declared after dir, and members initialise in declaration order, so dir already
    // exists when this path is built from it.
    std::string rootsFile = dir.file("roots-file");
};

TEST_F(InvokingUserStartTest, NoDescriptorOfRootsReachesIt)
{
    // Any fd line at all fails the test: the start as nobody must carry along no such descriptor,
    // the one for rootsFile among them.
    for (std::string const& line : startAsNobody())
        EXPECT_FALSE(line.starts_with("fd ")) << line;
}

// Root's loader and toolkit settings and root's display cookie stay
// behind; the display and a cookie of the user's own, which sudo keeps
// from the user's session, reach it.
TEST_F(InvokingUserStartTest, RootsSettingsStayBehindAndTheSessionsReachIt)
{
    // Root's loader and toolkit variables are set in this process, so the probe inherits them when
    // it starts as root.
    ScopedEnv const preload("LD_PRELOAD", dir.file("roots-hook.so").c_str());
    ScopedEnv const libraries("LD_LIBRARY_PATH", dir.path().c_str());
    ScopedEnv const theme("GTK_THEME", "RootsTheme");
    ScopedEnv const modules("GIO_EXTRA_MODULES", dir.file("gio").c_str());
    ScopedEnv const display("DISPLAY", ":91");
    struct Case
    {
        char const* name;
        bool usersOwn;
    } const cases[] = {
        {"root's display cookie", false},
        {"the user's display cookie", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own empty cookie, and only the user's is handed to nobody. So the
        // cookie's owner alone decides whether XAUTHORITY passes.
        std::string const cookie = dir.file(c.usersOwn ? "users-cookie" : "roots-cookie");
        zvtest::writeFile(cookie, "");
        if (c.usersOwn) {
            ASSERT_EQ(::chown(cookie.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ScopedEnv const authority("XAUTHORITY", cookie.c_str());
        std::vector<std::string> const lines = startAsNobody();
        for (char const* roots :
             {"env LD_PRELOAD=", "env LD_LIBRARY_PATH=", "env GTK_THEME=", "env GIO_EXTRA_MODULES="})
            EXPECT_FALSE(std::ranges::any_of(lines, [roots](std::string const& l) { return l.starts_with(roots); }))
                << roots;
        // XAUTHORITY reaches nobody only for the cookie nobody owns. With root's cookie, no
        // XAUTHORITY entry is left at all.
        EXPECT_EQ(has(lines, "env XAUTHORITY=" + cookie), c.usersOwn);
        EXPECT_EQ(std::ranges::count_if(lines, [](std::string const& l) { return l.starts_with("env XAUTHORITY="); }),
                  c.usersOwn ? 1 : 0);
        // DISPLAY passes unchanged in both cases. HOME becomes the home folder from nobody's
        // passwd entry.
        EXPECT_TRUE(has(lines, "env DISPLAY=:91"));
        EXPECT_TRUE(has(lines, std::string("env HOME=") + nobody->pw_dir));
    }
}

} // namespace
