#pragma once
// A transport failure of one attempt that another service may not have:
// the executor moves on to the next candidate. Its text never holds a
// header value, a body or a secret. A failure of the transport also keeps
// the core's result code of its cause (0 where the text alone says it), so
// that a program can tell its user what happened in words.
#include "VNTZVSocketConnector.h"

#include <stdexcept>
#include <string>

namespace VNT::ClientCommunications {

class CommunicationsError : public std::runtime_error
{
public:
    explicit CommunicationsError(std::string const& message, unsigned long cause = 0,
                                 VNTZVCore::ZVConnectFailure connect = VNTZVCore::ZVConnectFailure::kNone)
        : std::runtime_error(message), m_cause(cause), m_connect(connect)
    {
    }

    unsigned long cause() const { return m_cause; }
    // How the connect failed, when no connection was made.
    VNTZVCore::ZVConnectFailure connectFailure() const { return m_connect; }

private:
    unsigned long m_cause;
    VNTZVCore::ZVConnectFailure m_connect;
};

// What a failure of the transport says happened, for a program to tell in
// its own words: how the connect failed, else what its result code says
// (kNone for 0). The connection broke off only where one was made.
enum class TransportCause
{
    kNone,
    kUnknownName,
    kRefused,
    kNoRoute,
    kNoAnswer,
    kNoConnection,
    kBrokeOff,
};
TransportCause TransportCauseOf(CommunicationsError const& error);

// The words for that cause; empty for kNone.
std::string TransportCauseWords(CommunicationsError const& error);

} // namespace VNT::ClientCommunications
