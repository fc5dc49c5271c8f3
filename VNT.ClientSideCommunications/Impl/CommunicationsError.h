#pragma once
// A transport failure of one attempt that another service may not have:
// the executor moves on to the next candidate. Its text never holds a
// header value, a body or a secret. A failure of the transport also keeps
// the core's result code of its cause (0 where the text alone says it), so
// that a program can tell its user what happened in words.
#include <stdexcept>
#include <string>

namespace VNT::ClientCommunications {

class CommunicationsError : public std::runtime_error
{
public:
    explicit CommunicationsError(std::string const& message, unsigned long cause = 0, bool refused = false)
        : std::runtime_error(message), m_cause(cause), m_refused(refused)
    {
    }

    unsigned long cause() const { return m_cause; }
    // The server's host refused the connection: nothing listens there.
    bool refused() const { return m_refused; }

private:
    unsigned long m_cause;
    bool m_refused;
};

// What a transport result code says happened, for a program to tell in its
// own words: kNone for 0.
enum class TransportCause
{
    kNone,
    kUnknownName,
    kNoAnswer,
    kNoConnection,
    kBrokeOff,
};
TransportCause TransportCauseOf(unsigned long cause);

// The words for a transport result code; empty for a code without any.
std::string TransportCauseWords(unsigned long cause);

} // namespace VNT::ClientCommunications
