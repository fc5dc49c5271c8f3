// Giving up root: which user CUPS names, and what a process started as
// root holds afterwards (each case in a child of its own, so that the test
// process keeps its rights).
#include "ZVBackendRights.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each conf text goes through zvCupsUserOf. The last line whose first word is User, in any letter
// case and with blanks, tabs, a trailing comment or a CR around it, names the user, even without a
// final newline. An empty text, a commented line, "Username", a bare "User", "root" and "0" all
// leave "lp".
TEST(CupsUser, TheLastUserLineNamesItAndRootNeverDoes)
{
    struct Case
    {
        char const* conf;
        char const* user;
    } const cases[] = {
        {"", "lp"},
        {"User cupsys\n", "cupsys"},
        {"  user\tcupsys  # comment\r\n", "cupsys"},
        {"User a\nGroup b\nUser c\n", "c"},
        {"# User commented\nLogFileGroup adm\n", "lp"},
        {"Username x\nUser\n", "lp"},
        {"User root\n", "lp"},
        {"User 0\n", "lp"},
        {"SystemGroup lpadmin\nUser cupsys", "cupsys"},
    };
    // On a failure the conf text is printed, since several cases share the same expected user.
    for (Case const& c : cases)
        EXPECT_EQ(zvCupsUserOf(c.conf), c.user) << c.conf;
}

// Root is needed so that the temporary cups-files.conf is root's. CUPS_SERVERROOT points
// zvCupsUser at the temporary folder instead of the system one.
TEST(CupsUser, OnlyAFileOfRootsThatOthersMayNotWriteCounts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own the file";
    zvtest::TempDir folder;
    zvtest::ScopedEnv const root("CUPS_SERVERROOT", folder.path().c_str());
    std::string const conf = folder.file("cups-files.conf");
    zvtest::writeFile(conf, "User daemon\n");
    struct Case
    {
        mode_t mode;
        char const* user;
    } const cases[] = {{0640, "daemon"}, {0660, "lp"}, {0646, "lp"}};
    for (Case const& c : cases) {
        ASSERT_EQ(::chmod(conf.c_str(), c.mode), 0);
        // The mode is printed in octal so that a failure reads as the chmod argument.
        EXPECT_EQ(zvCupsUser(), c.user) << std::oct << c.mode;
    }
    // With the file removed from the folder, zvCupsUser has nothing to read and answers the
    // default "lp".
    ASSERT_EQ(::unlink(conf.c_str()), 0);
    EXPECT_EQ(zvCupsUser(), "lp");
}

// The child's status lines of interest after the steps, one text, without
// the blanks some kernels leave at their ends.
std::string statusAfter(std::function<bool()> const& steps)
{
    // Both ends are close-on-exec, so nothing the steps start inherits the pipe.
    ZVFdPair pipe;
    if (!zvMakePipe(pipe, O_CLOEXEC))
        return "no pipe";
    // Only the forked child runs the steps, so rights given up there never leave the test process.
    pid_t const child = ::fork();
    if (child == 0) {
        // The child closes its read end and keeps only the write end.
        pipe.first.reset();
        // A false return from steps puts "failed" first, so that the comparison with the expected
        // text fails.
        std::string lines = steps() ? "" : "failed\n";
        std::istringstream status(zvtest::readAll("/proc/self/status"));
        // Only the Uid, Gid, Groups and Cap lines are kept. Trailing blanks and tabs are cut, so
        // an empty supplementary list "Groups:\t" becomes "Groups:".
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Uid:") || line.starts_with("Gid:") || line.starts_with("Groups:") ||
                line.starts_with("Cap"))
                lines += line.substr(0, line.find_last_not_of(" \t") + 1) + "\n";
        // _exit ends the child without running exit handlers or the test framework's teardown in a
        // copy of the test process.
        zvWriteAll(pipe.second.get(), lines);
        ::_exit(0);
    }
    // The parent must close its write end, or the read below would never see end-of-file after the
    // child exits.
    pipe.second.reset();
    std::string text;
    // Up to 65536 bytes are read, far more than the few status lines need.
    zvReadToEnd(pipe.first.get(), 65536, text);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's exit status is not checked; a child that failed to start its steps still reports
    // through the "failed" prefix.
    return text;
}

// The Uid and Gid lines of /proc/self/status list the real, effective, saved and filesystem ids.
// For example, ids("Uid:", 7) gives "Uid:\t7\t7\t7\t7\n".
std::string ids(char const* label, unsigned id)
{
    std::string const n = std::to_string(id);
    return std::string(label) + "\t" + n + "\t" + n + "\t" + n + "\t" + n + "\n";
}

TEST(BackendRights, RootBecomesLpKeepingAtMostTheReservedPortsForGood)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    passwd const* lp = ::getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    // After the drop, all four user and group ids must be lp's and there must be no supplementary
    // groups left.
    std::string const asLp = ids("Uid:", lp->pw_uid) + ids("Gid:", lp->pw_gid) + "Groups:\n";
    std::string const noCaps = "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\n"
                               "CapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"
                               "CapAmb:\t0000000000000000\n";
    // Only the permitted and effective sets keep one bit. The inheritable, ambient and bounding
    // sets are empty, so no exec can gain rights back.
    std::string const ports = "CapInh:\t0000000000000000\nCapPrm:\t0000000000000400\n"
                              "CapEff:\t0000000000000400\nCapBnd:\t0000000000000000\n"
                              "CapAmb:\t0000000000000000\n";
    // A server root that does not exist means no cups-files.conf is read, so the user must be the
    // default "lp".
    zvtest::ScopedEnv const defaults("CUPS_SERVERROOT", "/nonexistent");
    EXPECT_EQ(statusAfter([] { return zvBackendLimitRights(ZVBackendRights::kNone); }), asLp + noCaps);
    EXPECT_EQ(statusAfter([] { return zvBackendLimitRights(ZVBackendRights::kReservedPorts); }), asLp + ports);
    // Later calls only take away: the tracked job's drop, and no way back.
    EXPECT_EQ(statusAfter([] {
                  // The chain holds only if all three calls report success and setuid(0) fails.
                  // The second kReservedPorts call therefore succeeds but must not restore the bit
                  // taken by kNone.
                  return zvBackendLimitRights(ZVBackendRights::kReservedPorts) &&
                         zvBackendLimitRights(ZVBackendRights::kNone) &&
                         zvBackendLimitRights(ZVBackendRights::kReservedPorts) && ::setuid(0) != 0;
              }),
              asLp + noCaps);
}

// For an ordinary user, the status lines after the call must match a child that did nothing. Both
// are measured the same way, so whatever the account already holds cancels out.
TEST(BackendRights, WithoutRootTheUserStaysAndNothingIsGained)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "runs as an ordinary user";
    std::string const before = statusAfter([] { return true; });
    EXPECT_EQ(statusAfter([] { return zvBackendLimitRights(ZVBackendRights::kReservedPorts); }), before);
}

} // namespace
