/*
 * Runs code or programs in a child process for tests. runAsNobody forks, drops to the fixed user
 * and group id with only the given supplementary groups, and reports the body's result as the exit
 * status. runProgram merges the child's standard output and error into one text.
 */
#include "ZVCoreTestSupport.h"
#include "ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvtest {

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

int runAsNobody(std::vector<gid_t> const& groups, std::function<int()> const& body)
{
    pid_t const child = ::fork();
    if (child == 0) {
        // Groups and group id are set before the user id, because once the user id is no longer
        // root the other two calls would fail; if any call fails the child exits with 120, and the
        // body never runs.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    // A child killed by a signal, or one that could not be waited for, gives −1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramRun runProgram(std::vector<std::string> const& argv)
{
    ChildResult const result = runChild(argv.at(0), argv);
    // Standard error is appended after standard output, not interleaved.
    return ProgramRun{result.exitStatus, result.out + result.err};
}

} // namespace zvtest
