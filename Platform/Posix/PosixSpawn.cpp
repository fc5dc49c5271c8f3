#include "PosixSpawn.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class SpawnFileActions
{
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(SpawnFileActions const&) = delete;
    SpawnFileActions& operator=(SpawnFileActions const&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

void readAll(int fd, std::size_t limit, std::string& output)
{
    char chunk[4096];
    for (;;) {
        ssize_t const got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        std::size_t const room = limit - output.size();
        output.append(chunk, std::min(room, static_cast<std::size_t>(got)));
    }
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

PosixSpawnResult posixSpawnAndCollect(std::vector<std::string> const& argv, std::size_t outputLimit)
{
    PosixSpawnResult result;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return result;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;

    SpawnFileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDERR_FILENO);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int const spawnError = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    readAll(pipeFds[0], outputLimit, result.output);
    ::close(pipeFds[0]);
    result.status = waitFor(pid);
    return result;
}
