#pragma once
// Where the server-message stream is and the reader's waits. The defaults
// are the product's; tests use their own port and short waits. Fixed when
// the client is made.
#include <chrono>
#include <string>

struct ZVMessageClientTiming
{
    std::string host = "127.0.0.1";
    unsigned short port = 2910;
    // Before another connection attempt when the service is not there.
    std::chrono::milliseconds connectRetry{5000};
    // The longest a connection attempt may take.
    std::chrono::milliseconds connectWait{10000};
    // The longest pause inside a message.
    std::chrono::milliseconds readWait{30000};
    // Before a new stream after the old one failed, ended or broke its
    // framing, so a service that fails at once is not hammered.
    std::chrono::milliseconds failurePause{15000};
};

// The longest message taken; a longer length ends the stream unread.
inline constexpr unsigned kZVMaxServerMessageLength = 64 * 1024;
// The messages kept; the oldest go first.
inline constexpr std::size_t kZVMaxServerMessages = 200;
