#pragma once
// The operation policy ("printer-op-policy") of a queue or class, asked of the
// scheduler that started the backend: one IPP Get-Printer-Attributes
// request over HTTP to the server CUPS_SERVER names (cupsd hands its
// backends its local socket there; a path is a local socket, anything else
// "host[:port]"), else to the scheduler's usual socket. Written here rather
// than through the platform's CUPS library, whose load alone (and that of
// the libraries it brings) would cost every job many times what the
// question does. Blocking: kZVQueuePolicyTimeoutMs for the connection and
// as long again for each read and write. Any failure (no queue name, no
// server, an HTTP or IPP error, no such attribute, an answer that does not
// parse) is traced and gives an empty policy, which no rule takes for one
// that authenticates the submitter.
#include <string>
#include <string_view>

inline constexpr int kZVQueuePolicyTimeoutMs = 5000;
// The policy Debian's cupsd.conf ships under which cupsd creates a job only
// for an authenticated user (a local one by its socket's credentials).
inline constexpr char kZVAuthenticatedOpPolicy[] = "authenticated";
// Where the scheduler listens when CUPS_SERVER does not say.
inline constexpr char kZVSchedulerSocket[] = "/run/cups/cups.sock";
// The largest answer read; a longer one is refused.
inline constexpr std::size_t kZVMaxPolicyAnswerBytes = 64 * 1024;

// What a destination of cupsd is: a queue of its own, or a class that
// hands its jobs to one of its member queues. Each has its own policy.
enum class ZVDestinationKind
{
    kPrinter,
    kClass,
};

std::string zvAskQueueOpPolicy(char const* queue, ZVDestinationKind kind = ZVDestinationKind::kPrinter);

// The HTTP request that asks for the queue's (or the class's) policy.
std::string zvQueuePolicyRequest(std::string_view queue, ZVDestinationKind kind = ZVDestinationKind::kPrinter);
// The policy a whole HTTP answer names: status 200, an IPP body with a
// successful status and a "printer-op-policy" of the name syntax. Empty for
// anything else; reason (when not null) then says what was wrong.
std::string zvQueuePolicyFromAnswer(std::string_view answer, char const** reason = nullptr);
