#pragma once
// A program run as a child on a terminal of its own: a pseudo-terminal is
// its standard input, output and error, and the test holds the other end,
// reading what the program shows and typing at it. For what a program does
// only on a terminal (prompts, hidden input). The environment is the
// test's.
#include "ChildProcess.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zvtest {

class TerminalChild
{
public:
    // argv[0] names the program (looked up on PATH without a slash).
    explicit TerminalChild(std::vector<std::string> const& argv);
    // Kills a child still running and reaps it.
    ~TerminalChild();
    TerminalChild(TerminalChild const&) = delete;
    TerminalChild& operator=(TerminalChild const&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Reads what the program shows until text has been shown; false when
    // the time ran out or the program closed the terminal first.
    bool awaitShown(std::string const& text, std::chrono::milliseconds timeout);
    // Whether the terminal echoes what is typed (false once it is gone).
    bool echoes() const;
    // Waits until the terminal stops echoing; false when the time ran out.
    bool awaitEchoOff(std::chrono::milliseconds timeout);
    // Types the text at the terminal, as keys.
    bool type(std::string const& text) const;
    // Everything shown so far.
    std::string const& shown() const { return m_shown; }
    // Reads what is left to show and waits for the program to end (killed
    // when it has not ended in time). out holds everything shown; err stays
    // empty, the terminal carries both streams.
    ChildResult wait(std::chrono::milliseconds timeout);

private:
    // Reads what is there within the time; false once the terminal is gone.
    bool readFor(std::chrono::milliseconds time);

    pid_t m_pid = -1;
    int m_terminal = -1;
    std::string m_shown;
};

} // namespace zvtest
