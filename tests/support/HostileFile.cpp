/*
 * Makes a FIFO or a link to /dev/zero, and runs a check in a forked child held to a two-second
 * alarm and, without sanitizers, to a capped address space. The parent judges only by the child's
 * exit status.
 */
#include "HostileFile.h"

#include "SanitizedBuild.h"

#include <cerrno>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvtest {

namespace {

// Sanitizers reserve far more address space than they use.
void limitAddressSpace()
{
#ifndef ZV_TEST_SANITIZED
    // 1 << 30 bytes (1 GiB), as both soft and hard limit.
    rlim_t const limit = rlim_t{1} << 30;
    struct rlimit const bound{limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
#endif
}

} // namespace

void makeHostileFile(std::string const& path, HostileFile kind)
{
    int const made = kind == HostileFile::kFifo ? ::mkfifo(path.c_str(), 0644) : ::symlink("/dev/zero", path.c_str());
    if (made != 0)
        throw std::runtime_error("cannot make the hostile file " + path);
}

bool passesWithinBounds(std::function<bool()> const& check)
{
    pid_t const child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::alarm(2);
        limitAddressSpace();
        bool passed = false;
        try {
            passed = check();
        } catch (...) {
        }
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    pid_t ended = -1;
    do
        ended = ::waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    // Only a normal exit with status 0 counts; death by the alarm or a failed fork gives false.
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zvtest
