#pragma once
// Runs a program as a child process with an argument vector of the test's
// choosing (argv[0] included, as CUPS sets it) and the test process's
// environment, and collects its standard output and error apart.
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zvtest {

struct ChildResult
{
    int exitStatus = -1; // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

inline void drainPipes(int outFd, int errFd, ChildResult& result)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int remaining = 2;
    while (remaining > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            ssize_t const got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --remaining;
            }
        }
    }
}

inline ChildResult runChild(std::string const& program, std::vector<std::string> const& args)
{
    ChildResult result;
    ZVFdPair outPipe;
    ZVFdPair errPipe;
    if (!zvMakePipe(outPipe, O_CLOEXEC) || !zvMakePipe(errPipe, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe2 failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe.second.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe.second.get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (std::string const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int const spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    outPipe.second.reset();
    errPipe.second.reset();
    if (spawned == 0)
        drainPipes(outPipe.first.get(), errPipe.first.get(), result);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn of " << program << " failed: " << spawned;
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace zvtest
