#pragma once
// The operation policy ("printer-op-policy") of a queue, asked of the
// scheduler that started the backend: one IPP Get-Printer-Attributes
// request through the platform's CUPS library, which reaches the server
// named by CUPS_SERVER (cupsd hands its backends its local socket there).
// Blocking: kZVQueuePolicyTimeoutMs for the connection and as long again
// for the answer. Any failure (no queue name, no server, an IPP error, no
// such attribute) is traced and gives an empty policy, which no rule takes
// for one that authenticates the submitter.
#include <string>

inline constexpr int kZVQueuePolicyTimeoutMs = 5000;
// The policy Debian's cupsd.conf ships under which cupsd creates a job only
// for an authenticated user (a local one by its socket's credentials).
inline constexpr char kZVAuthenticatedOpPolicy[] = "authenticated";

std::string zvAskQueueOpPolicy(char const* queue);
