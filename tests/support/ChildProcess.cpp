/*
 * Starts programs with posix_spawnp, with stdin from a file and stdout and stderr in files "out"
 * and "err" of a temporary directory of the child's own, and reaps them with waitpid. ended()
 * polls without blocking and caches the wait status in m_status, so wait(), stop() and the
 * file-waiting loops share one reaping and never wait twice. collect() then builds the result from
 * that status and both files. The destructor calls stop(). pythonAsUser and asDesktopUser give
 * setpriv prefixes for tests running as root.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zvtest {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// How long a child may take to end after the stop signal before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(10);

pid_t spawn(std::string const& program, std::vector<std::string> const& argv, std::string const& stdinPath,
            TempDir const& outputs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the program starts, placing the input file on
    // descriptor 0 and the two output files on 1 and 2.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputs.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (std::string const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // On failure pid stays -1, so started() is false and ended(), wait() and stop() treat the
    // child as over without calling waitpid or kill.
    if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

ChildProcess::ChildProcess(std::string const& program, std::vector<std::string> const& argv,
                           std::string const& stdinPath)
    : m_pid(spawn(program, argv, stdinPath, m_outputs))
{
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::ended()
{
    // Once the status is cached, waitpid is never called on this pid again.
    if (m_pid <= 0 || m_status)
        return true;
    int status = 0;
    // WNOHANG gives 0 while the child still runs; that, like an error, counts as running.
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_status = status;
    return true;
}

bool ChildProcess::awaitFile(std::string const& path, std::chrono::milliseconds timeout)
{
    return awaitFileUntil(path, std::chrono::steady_clock::now() + timeout);
}

bool ChildProcess::awaitFileWhileRunning(std::string const& path)
{
    return awaitFileUntil(path, std::chrono::steady_clock::time_point::max());
}

bool ChildProcess::awaitFileUntil(std::string const& path, std::chrono::steady_clock::time_point deadline)
{
    // Checks every 10 ms; the file is tested before the deadline, so one already there gives true
    // even with a past deadline.
    while (!std::filesystem::exists(path)) {
        if (ended() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

ChildResult ChildProcess::wait()
{
    int status = 0;
    if (m_pid > 0 && !m_status) {
        // Repeats the call only when a signal interrupts it.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = status;
    }
    return collect();
}

ChildResult ChildProcess::stop(int signal)
{
    if (!ended())
        ::kill(m_pid, signal);
    // A peer can lose a signal that lands on a thread other than the one
    // asleep in accept(); a test must not hang on it.
    auto const deadline = std::chrono::steady_clock::now() + kStopGrace;
    // Polls every 10 ms for up to kStopGrace (10 s) before treating the child as hung.
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    if (!ended()) {
        // It looks hung: where, the failing test shows with its error output.
        std::ofstream(m_outputs.file("err"), std::ios::app)
            << "\n--- still running " << kStopGrace.count() << " s after the stop signal; its threads' stacks:\n"
            << stacks();
        ::kill(m_pid, SIGKILL);
    }
    // Reaps the child and reads its output files, which now include any stack dump.
    return wait();
}

// No stacks without gdb; a gdb that itself hangs is ended.
std::string ChildProcess::stacks()
{
    if (ended())
        return "(it has ended)\n";
    // timeout ends gdb after 60 s; gdb attaches to the pid in batch mode, without init files, and
    // prints every thread's backtrace.
    ChildResult const gdb = runChild("timeout", {"timeout", "60", "gdb", "-p", std::to_string(m_pid), "-batch", "-nx",
                                                 "-ex", "thread apply all bt"});
    return gdb.out + gdb.err;
}

ChildResult ChildProcess::collect() const
{
    ChildResult result;
    // Without a status exitStatus stays -1 and signal 0; a normal exit sets only exitStatus, a
    // fatal signal only signal.
    if (m_status && WIFEXITED(*m_status))
        result.exitStatus = WEXITSTATUS(*m_status);
    if (m_status && WIFSIGNALED(*m_status))
        result.signal = WTERMSIG(*m_status);
    result.out = readAll(m_outputs.file("out"));
    result.err = readAll(m_outputs.file("err"));
    return result;
}

ChildResult runChild(std::string const& program, std::vector<std::string> const& argv)
{
    // The temporary's destructor then finds the child reaped and sends no signal.
    return ChildProcess(program, argv).wait();
}

ChildResult runChildWithInput(std::string const& program, std::vector<std::string> const& argv,
                              std::string const& input)
{
    TempDir const dir;
    writeFile(dir.file("input"), input);
    return ChildProcess(program, argv, dir.file("input")).wait();
}

std::vector<std::string> pythonAsUser(std::string const& user, std::string const& testPython)
{
    passwd const* const entry = ::getpwnam(user.c_str());
    // setpriv can change the uid only as root, so for any other test user the prefix is empty.
    if (::geteuid() != 0 || entry == nullptr)
        return {};
    std::vector<std::string> const setpriv = {"setpriv", "--reuid=" + std::to_string(entry->pw_uid),
                                              "--regid=" + std::to_string(entry->pw_gid), "--clear-groups"};
    // Each Python is probed by importing cryptography as that user; the first whose probe exits 0
    // is returned after the setpriv prefix.
    for (std::string const& python : {testPython, std::string("/usr/bin/python3")}) {
        std::vector<std::string> argv = setpriv;
        argv.push_back(python);
        std::vector<std::string> probe = argv;
        probe.insert(probe.end(), {"-c", "import cryptography"});
        if (runChild(probe.front(), probe).exitStatus == 0)
            return argv;
    }
    return {};
}

std::vector<std::string> asDesktopUser()
{
    passwd const* const entry = ::getpwnam("nobody");
    if (::geteuid() != 0 || entry == nullptr)
        return {};
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(entry->pw_uid), "--regid=" + std::to_string(entry->pw_gid),
            "--clear-groups"};
}

PeerProcess::PeerProcess(std::vector<std::string> const& argv, std::string readyFile,
                         std::optional<std::chrono::milliseconds> timeout)
    : m_child(argv), m_readyFile(std::move(readyFile))
{
    // A failed spawn is not ready at once; without a timeout only the file or the peer's end stops
    // the wait.
    m_ready = m_child.started() &&
              (timeout ? m_child.awaitFile(m_readyFile, *timeout) : m_child.awaitFileWhileRunning(m_readyFile));
}

unsigned PeerProcess::port() const
{
    // std::stoul throws when the file's text does not begin with a number.
    return static_cast<unsigned>(std::stoul(readAll(m_readyFile)));
}

} // namespace zvtest
