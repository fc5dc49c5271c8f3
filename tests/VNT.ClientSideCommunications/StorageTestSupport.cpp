/*
 * Helpers for the storage tests. modeOf uses lstat, so for a symbolic link it reports the link
 * itself, and exists treats a dangling link as present. runAs forks a child, drops its
 * supplementary groups, sets the gid and then the uid, and reports whether body returned true.
 */
#include "StorageTestSupport.h"

#include <exception>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clientcommstest {

int modeOf(std::string const& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

bool exists(std::string const& path)
{
    return modeOf(path) >= 0;
}

bool runAs(uid_t uid, gid_t gid, std::function<bool()> const& body)
{
    pid_t const child = ::fork();
    if (child == 0) {
        bool passed = false;
        try {
            // The groups and the gid are changed while the child still has root rights; after
            // setuid they could no longer be changed. An exception thrown by body counts as
            // failure. _exit leaves the child without running the parent's exit handlers.
            passed = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && body();
        } catch (std::exception const&) {
        }
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace clientcommstest
