/*
 * Starts a program directly with posix_spawn, its stdin a memory file or /dev/null and its stdout
 * and stderr on one close-on-exec pipe. The parent reads the pipe to its end, keeping bytes up to
 * a limit, and only then waits for the child.
 */
#include "PosixSpawn.h"

#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// The child gets the caller's environment as it is.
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

void keepUpTo(int fd, std::size_t limit, std::string& output)
{
    char chunk[4096];
    for (;;) {
        ZVReadResult const piece = zvReadAll(fd, chunk, sizeof chunk);
        // Once output holds limit bytes, room is 0 and later chunks are read only to drain the
        // pipe.
        std::size_t const room = limit - output.size();
        output.append(chunk, std::min(room, piece.count));
        // Reading goes on only while a read fills the whole chunk.
        if (piece.end != ZVReadEnd::kFilled)
            return;
    }
}

int waitFor(pid_t pid)
{
    int status = 0;
    // A wait cut short by a signal is retried; any other failure gives -1, the same status as a
    // program that never started.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// A descriptor that reads input from its start; invalid when it cannot be made.
ZVScopedFd inputFile(std::string_view input)
{
    // MFD_CLOEXEC keeps this descriptor out of other children; the dup2 onto stdin makes a copy
    // without that flag for this child.
    ZVScopedFd file(::memfd_create("posix-spawn-input", MFD_CLOEXEC));
    // The file offset is put back to 0 after writing, since the child reads from the shared
    // offset.
    if (!file || !zvWriteAll(file.get(), input.data(), input.size()) || ::lseek(file.get(), 0, SEEK_SET) != 0)
        return ZVScopedFd();
    return file;
}

} // namespace

PosixSpawnResult posixSpawnAndCollect(std::vector<std::string> const& argv, std::size_t outputLimit,
                                      std::string_view input)
{
    PosixSpawnResult result;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return result;

    ZVFdPair output;
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 actions.
    if (!zvMakePipe(output, O_CLOEXEC))
        return result;

    ZVScopedFd const inputFd = input.empty() ? ZVScopedFd() : inputFile(input);
    if (!input.empty() && !inputFd)
        return result;

    SpawnFileActions actions;
    if (inputFd)
        posix_spawn_file_actions_adddup2(actions.get(), inputFd.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), output.second.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output.second.get(), STDERR_FILENO);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int const spawnError = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    // The parent's write end must close here; otherwise the read below would never see end of
    // file.
    output.second.reset();
    if (spawnError != 0)
        return result;
    // Reading comes before waiting, so a child with much output never blocks on a full pipe while
    // the parent waits.
    keepUpTo(output.first.get(), outputLimit, result.output);
    output.first.reset();
    result.status = waitFor(pid);
    return result;
}
