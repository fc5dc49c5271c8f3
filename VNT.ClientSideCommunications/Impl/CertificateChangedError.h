#pragma once
// A server whose certificate is no longer the one it showed before, found
// when a connection pinned to the shown one was refused: nothing reached
// it over that connection. Both certificates are the Base64 of their DER
// form, for a program to name them to its user.
#include "CommunicationsError.h"

#include <string>

namespace VNT::ClientCommunications {

class CertificateChangedError : public CommunicationsError
{
public:
    CertificateChangedError(std::string const& shown, std::string const& now)
        : CommunicationsError("the server's certificate changed after it was shown"), m_shown(shown), m_now(now)
    {
    }

    std::string const& shown() const { return m_shown; }
    std::string const& now() const { return m_now; }

private:
    std::string m_shown;
    std::string m_now;
};

} // namespace VNT::ClientCommunications
