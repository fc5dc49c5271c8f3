// How a run with administrator rights ended, told from pkexec's exit status
// and its own words: a stand-in pkexec prints each text the real one (polkit
// 122) prints and ends with its status. Only a user other than root goes
// through pkexec, so each run is made by nobody, in a child.
#include "Authorization.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

// The status of the run as nobody; 1 when the child could not tell it.
OSStatus statusAsNobody(std::vector<std::string> const& argv)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return 1;
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        OSStatus const status = zvRunWithAdministratorRights(argv, {}, 4096).status;
        ::_exit(::write(ends[1], &status, sizeof status) == sizeof status ? 0 : 1);
    }
    ::close(ends[1]);
    OSStatus status = 1;
    if (child < 0 || ::read(ends[0], &status, sizeof status) != sizeof status)
        status = 1;
    ::close(ends[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return status;
}

TEST(ZVAuthorization, PkexecsEndsAreToldByItsStatusAndItsOwnWords)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as nobody";
    zvtest::TempDir dir;
    zvtest::openToEveryone(dir.path());
    struct Case
    {
        char const* words;
        int exit;
        OSStatus status;
    } const cases[] = {
        {"Error executing command as another user: Request dismissed", 126, errAuthorizationCanceled},
        {"Error executing command as another user: Not authorized\n\nThis incident has been reported.", 127,
         errAuthorizationDenied},
        {"Error executing command as another user: No authentication agent found.", 127,
         errAuthorizationInteractionNotAllowed},
        {"Error creating textual authentication agent: Error opening current controlling terminal for the process "
         "(`/dev/tty'): No such device or address",
         127, errAuthorizationInteractionNotAllowed},
        {"Error accessing /usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper: No such file or directory", 127,
         errAuthorizationToolExecuteFailure},
        // polkit's service cannot be reached: no system bus, or no polkit on it.
        {"Error getting authority: Error initializing authority: Could not connect: No such file or directory", 127,
         kZVAuthorizationNoPolkit},
        {"Error checking for authorization org.zarvelin.setup-helper: "
         "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.PolicyKit1 was not "
         "provided by any .service files",
         127, kZVAuthorizationNoPolkit},
        // polkit's service does not answer.
        {"Error checking for authorization org.zarvelin.setup-helper: GDBus.Error:org.freedesktop.DBus.Error.NoReply: "
         "Did not receive a reply",
         127, kZVAuthorizationNoPolkit},
        // Words no cause names: pkexec failed, and they say how.
        {"pkexec must be setuid root", 127, errAuthorizationInternal},
        // The tool ran: its own status, whatever it printed.
        {"Not authorized", 3, errAuthorizationSuccess},
        {"", 0, errAuthorizationSuccess},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.words);
        std::string const pkexec = dir.file("pkexec-" + std::to_string(++n));
        zvtest::writeFile(dir.file("words-" + std::to_string(n)), std::string(c.words) + "\n");
        zvtest::writeFile(pkexec, "#!/bin/sh\ncat '" + dir.file("words-" + std::to_string(n)) + "' >&2\nexit " +
                                      std::to_string(c.exit) + "\n");
        std::filesystem::permissions(pkexec, std::filesystem::perms::all);
        zvtest::ScopedEnv const elevator("ZV_PKEXEC", pkexec.c_str());
        EXPECT_EQ(statusAsNobody({"/bin/true"}), c.status);
    }
    zvtest::ScopedEnv const missing("ZV_PKEXEC", dir.file("no-pkexec").c_str());
    EXPECT_EQ(statusAsNobody({"/bin/true"}), kZVAuthorizationNoPkexec);
}

} // namespace
