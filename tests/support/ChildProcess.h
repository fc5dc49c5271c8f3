#pragma once
// Programs run as child processes of a test, from an argument vector (no
// shell), with the test's environment, stdin from /dev/null (or a file)
// and stdout and stderr each into a file of the child's own, so a child never blocks on a
// pipe nobody reads. A peer is a child that says it is ready by a file.
#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zvtest {

struct ChildResult
{
    int exitStatus = -1; // -1 when the child did not exit normally
    int signal = 0;      // the signal that ended it, 0 when none did
    std::string out;
    std::string err;
};

class ChildProcess
{
public:
    // argv is the whole argument vector, argv[0] included (which need not
    // name the program, as with CUPS); a program without a slash is looked
    // up on PATH; stdinPath is the file its standard input reads. started()
    // tells whether it runs.
    ChildProcess(std::string const& program, std::vector<std::string> const& argv,
                 std::string const& stdinPath = "/dev/null");
    explicit ChildProcess(std::vector<std::string> const& argv) : ChildProcess(argv.at(0), argv) {}
    // Stops a child still running (SIGTERM) and reaps it.
    ~ChildProcess();
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    bool started() const { return m_pid > 0; }
    // Waits until the file exists; false when the time ran out first or the
    // child ended without making it.
    bool awaitFile(std::string const& path, std::chrono::milliseconds timeout);
    // Waits until the file exists, as long as the child runs: false once it
    // ended without making it. A child that hangs is CTest's time-out's.
    bool awaitFileWhileRunning(std::string const& path);
    // Waits for the child to end; its status and all it wrote.
    ChildResult wait();
    // Sends the signal to a child still running, then as wait(); a child
    // still running ten seconds later is killed, its threads' stacks (gdb)
    // added to its error output.
    ChildResult stop(int signal = SIGTERM);
    // The threads' stacks of a child still running (gdb), for the message
    // of a test that finds it stuck.
    std::string stacks();

private:
    bool ended();
    ChildResult collect() const;
    bool awaitFileUntil(std::string const& path, std::chrono::steady_clock::time_point deadline);

    TempDir m_outputs;
    pid_t m_pid = -1;
    std::optional<int> m_status; // the wait status, once reaped
};

// Runs the program to its end (see ChildProcess for argv).
ChildResult runChild(std::string const& program, std::vector<std::string> const& argv);
// As runChild, with the text as its standard input.
ChildResult runChildWithInput(std::string const& program, std::vector<std::string> const& argv,
                              std::string const& input);

// The start of an argument vector that runs a Python program as the user
// (setpriv: the user's uid and group, no other groups), for a test running
// as root: the test's Python when that user can run it with the peers'
// modules, else the system's. Empty when the test is not root, the user is
// unknown or neither Python works for it: the caller then skips.
std::vector<std::string> pythonAsUser(std::string const& user, std::string const& testPython);

// The start of an argument vector that runs a program as an ordinary
// desktop user (nobody: its uid and group, no other groups) when the test
// runs as root, for the window programs, which never draw as root; empty
// for any other test user, who runs them as himself. What the program
// reads or writes must then be open to that user (openToEveryone).
std::vector<std::string> asDesktopUser();

// A test peer running until stopped or destroyed (SIGTERM, then reaped).
// The constructor returns once the peer has written its ready file (which
// it must write whole, by a rename); ready() is false when it ended
// without, or did not write it within the time-out given. Without one the
// wait lasts as long as the peer runs: a loaded machine can take many
// seconds to start an interpreter, and a peer that hangs meets CTest's
// time-out.
class PeerProcess
{
public:
    PeerProcess(std::vector<std::string> const& argv, std::string readyFile,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    bool ready() const { return m_ready; }
    // What the ready file holds: the port the peer listens on.
    unsigned port() const;
    ChildResult stop(int signal = SIGTERM) { return m_child.stop(signal); }

private:
    ChildProcess m_child;
    std::string m_readyFile;
    bool m_ready = false;
};

} // namespace zvtest
