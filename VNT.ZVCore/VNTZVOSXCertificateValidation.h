#pragma once
// How a TLS client connection decides to trust its server. Mode 0 accepts
// any server; mode 1 leaves the chain and the name to the system's
// validation; mode 2 pins the server's public key to that of a certificate
// the caller got from a trusted source (with no certificate any server is
// accepted: whoever fills in the policy decides that).
#include "LibraryLogger.h"
#include "SecTrust.h"

#include <memory>
#include <string>

namespace VNTZVCore {

struct ZVCertificateValidationPolicy
{
    int mode = 1;
    // Base64 of a DER X.509 certificate, without PEM marker lines.
    std::string certificate;
};

namespace ZVOSXCertificateValidation {

// The mode-2 validator: true when the peer's leaf public key equals the
// expected certificate's. Every refusal is logged at Warning. Holds only
// its own copies and may be called on any thread.
class CheckPublicKeyCallback
{
public:
    CheckPublicKeyCallback(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, std::string const& certificate);

    // trust is lent for the call.
    bool operator()(SecTrustRef trust) const;

private:
    bool expectedKey(std::string& exported) const;
    bool peerKey(SecTrustRef trust, std::string& exported) const;
    template <typename... Parts>
    bool reject(Parts const&... parts) const;

    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::string m_certificate;
};

} // namespace ZVOSXCertificateValidation

} // namespace VNTZVCore
