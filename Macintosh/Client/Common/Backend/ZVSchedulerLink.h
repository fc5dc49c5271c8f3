#pragma once
// The connection the questions to cupsd go on: to the server CUPS_SERVER
// names (cupsd hands its backends its local socket there; a path is a local
// socket, anything else "host[:port]"), else to the scheduler's usual
// socket; each request sent whole and its answer read to its end, by its
// frame (ZVIppMessage.h) or the close of the connection, within one
// deadline that a SIGTERM cuts short.
#include "ZVIppMessage.h"
#include "ZVScopedFd.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// Where the scheduler listens when CUPS_SERVER does not say.
inline constexpr char kZVSchedulerSocket[] = "/run/cups/cups.sock";
// The largest answer read; a longer one is refused.
inline constexpr std::size_t kZVMaxPolicyAnswerBytes = 64 * 1024;

// The server CUPS_SERVER names, else kZVSchedulerSocket.
std::string zvSchedulerName();

// The connection an attempt's requests go on, by the attempt's deadline:
// opened for the first, kept for the next while the answers leave it open.
class ZVSchedulerLink
{
public:
    using Clock = std::chrono::steady_clock;

    ZVSchedulerLink(std::string const& server, Clock::time_point deadline) : m_server(server), m_deadline(deadline) {}

    // One request, answered to its end; why not when it was not. cupsd may
    // close a kept connection before it reads the next request: a request
    // on one that broke before any byte of its answer came goes again on a
    // new connection (the read-only question may be asked twice).
    std::optional<ZVSchedulerFault> Exchange(std::string const& request, std::string& answer);

private:
    std::optional<ZVSchedulerFault> Connect();
    // The request on the open connection, which stays open only when the
    // answer ended by its length, exactly, and its header keeps it.
    std::optional<ZVSchedulerFault> Ask(std::string const& request, std::string& answer);

    std::string const& m_server;
    Clock::time_point m_deadline;
    ZVScopedFd m_socket;
    bool m_unheard = false; // the last request's connection broke before any byte of its answer
};
