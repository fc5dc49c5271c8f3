#include "Credentials.h"

#include "ServerFailure.h"
#include "ZVStringConv.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace SecClientConfig {

namespace {

// Far longer than any user name or password; a longer line is no answer.
constexpr std::size_t kLongestLine = 1024;

// The signals that end the program at a prompt by default.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t endingSignal = 0;

extern "C" void noteEndingSignal(int signal)
{
    endingSignal = signal;
}

// One line of standard input without its end (the input's end ends a last
// line too), read a byte at a time so that nothing after it is taken;
// nullopt when nothing came, a read failed or an ending signal came.
std::optional<std::string> readLine()
{
    std::string line;
    char c = 0;
    while (endingSignal == 0) {
        ssize_t const got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got == 0 && line.empty()))
            return std::nullopt;
        if (got == 0 || c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (line.size() == kLongestLine)
            throw ToolFailure("The line typed is longer than " + std::to_string(kLongestLine) + " bytes.");
        line += c;
    }
    return std::nullopt;
}

// The terminal does not echo while the password is typed, but for the
// line's end (ECHONL), so that what follows starts on a line of its own.
// The ending signals only note themselves while it is off: the read ends,
// the terminal echoes again, and then the signal ends the program.
class EchoOff
{
public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            throw ToolFailure("The terminal cannot be set to hide the password.");
        struct sigaction noting = {};
        noting.sa_handler = noteEndingSignal;
        ::sigemptyset(&noting.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            ::sigaction(kEndingSignals[i], &noting, &m_handlers[i]);
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            ::sigaction(kEndingSignals[i], &m_handlers[i], nullptr);
        if (endingSignal != 0)
            ::raise(endingSignal);
    }
    EchoOff(EchoOff const&) = delete;
    EchoOff& operator=(EchoOff const&) = delete;

private:
    termios m_saved = {};
    std::array<struct sigaction, kEndingSignals.size()> m_handlers = {};
};

std::string askUserName()
{
    std::cerr << "User name: " << std::flush;
    std::optional<std::string> const name = readLine();
    if (!name || name->empty())
        throw ToolFailure("No user name was typed.");
    return *name;
}

std::string askPassword(std::string const& userName)
{
    std::optional<std::string> password;
    {
        // The prompt shows only once the terminal hides what is typed: the
        // flush that turns echo off would drop a password typed at a prompt
        // shown earlier, as sudo's own terminal relays it at once.
        EchoOff const hidden;
        std::cerr << "Password for " << userName << ": " << std::flush;
        password = readLine();
    }
    if (!password || password->empty())
        throw ToolFailure("No password was typed.");
    return *password;
}

std::string passwordFromStdin()
{
    std::optional<std::string> const password = readLine();
    if (!password || password->empty())
        throw ToolFailure("-p - reads the password from standard input, and no password came there.");
    return *password;
}

bool isYes(std::string answer)
{
    ToLower(answer);
    return answer == "y" || answer == "yes";
}

} // namespace

bool AnsweredYes(std::string const& question)
{
    std::cerr << question << " [y/N] " << std::flush;
    std::optional<std::string> const answer = readLine();
    return answer && isYes(*answer);
}

bool CanAskOnTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

void CompleteCredentials(std::string& userName, std::string& password, std::string const& clientName)
{
    if (!clientName.empty())
        return;
    if (userName.empty())
        userName = askUserName();
    if (password.empty() || (password == kPasswordFromStdin && CanAskOnTerminal()))
        password = askPassword(userName);
    else if (password == kPasswordFromStdin)
        password = passwordFromStdin();
}

} // namespace SecClientConfig
