/*
 * Runs a program under forkpty and keeps the master end of its pseudo-terminal. readFor is the
 * only place that reads it, appending to m_shown, which awaitShown searches and wait hands back.
 * The waiting methods loop against a steady-clock deadline and stop early once readFor reports the
 * terminal gone.
 */
#include "TerminalChild.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zvtest {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

} // namespace

TerminalChild::TerminalChild(std::vector<std::string> const& argv)
{
    std::vector<char*> args;
    for (std::string const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = ::forkpty(&m_terminal, nullptr, nullptr, nullptr);
    // Only the child sees 0, and it leaves with _exit(127) when exec fails; a failed forkpty
    // leaves m_pid at -1.
    if (m_pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

TerminalChild::~TerminalChild()
{
    // With WNOHANG, waitpid returns 0 only while the child runs; a child that has already ended is
    // reaped by this call and is not killed.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_terminal >= 0)
        ::close(m_terminal);
}

bool TerminalChild::readFor(std::chrono::milliseconds time)
{
    pollfd readable{m_terminal, POLLIN, 0};
    int const ready = ::poll(&readable, 1, static_cast<int>(time.count()));
    // A timeout or an interrupting signal leaves the terminal counted as open; any other poll
    // error counts as gone.
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    char buffer[512];
    ssize_t const got = ::read(m_terminal, buffer, sizeof buffer);
    // EIO: every descriptor of the program's end is closed.
    if (got <= 0)
        return false;
    m_shown.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool TerminalChild::awaitShown(std::string const& text, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (m_shown.find(text) == std::string::npos) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // left shrinks on each turn, so all the reads together stay within the one timeout.
        if (left.count() <= 0 || !readFor(left))
            return false;
    }
    return true;
}

bool TerminalChild::echoes() const
{
    termios modes{};
    return ::tcgetattr(m_terminal, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

bool TerminalChild::awaitEchoOff(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (echoes()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

bool TerminalChild::type(std::string const& text) const
{
    return ::write(m_terminal, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

ChildResult TerminalChild::wait(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    // readFor returns true on quiet intervals, so this drains until the deadline or until a read
    // fails once the program's end is closed.
    while (std::chrono::steady_clock::now() < deadline && readFor(kPollInterval)) {
    }
    int status = 0;
    // Past the deadline, SIGKILL goes out on every turn until waitpid reaps the child.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            ::kill(m_pid, SIGKILL);
        std::this_thread::sleep_for(kPollInterval);
    }
    ChildResult result;
    // Example: exit(3) gives exitStatus 3 and signal 0; a kill gives exitStatus -1 and signal
    // SIGKILL.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = m_shown;
    return result;
}

} // namespace zvtest
