#pragma once
// A server that took the connection but let the TLS handshake go quiet for
// the given seconds before its certificate came: not a server without a
// certificate, and told as what it is.
#include "CommunicationsError.h"

#include <string>

namespace VNT::ClientCommunications {

class HandshakeStalledError : public CommunicationsError
{
public:
    explicit HandshakeStalledError(unsigned long seconds)
        : CommunicationsError("the server accepted the connection but did not finish its TLS handshake within " +
                              std::to_string(seconds) + " s"),
          m_seconds(seconds)
    {
    }

    unsigned long seconds() const { return m_seconds; }

private:
    unsigned long m_seconds;
};

} // namespace VNT::ClientCommunications
