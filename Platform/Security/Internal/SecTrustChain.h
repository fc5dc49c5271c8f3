#pragma once
// What the TLS session and the certificate objects share of a trust.
#include "SecTrust.h"

#include <openssl/x509.h>

#include <string>

// Takes its own references to the chain's certificates.
SecTrustRef zvSecTrustCreate(STACK_OF(X509) * chain, std::string host);
// Lent; valid while the trust lives.
STACK_OF(X509) * zvSecTrustChain(SecTrustRef trust);

// The text SecCopyErrorMessageString gives for the status.
char const* zvSecErrorText(OSStatus status);
// The SecureTransport status for an X509_V_ERR_... code.
OSStatus zvSecStatusForVerifyError(long verifyError);
// Sets the host (a name, or an IP address in text form) to check the leaf
// against; false when OpenSSL refused it.
bool zvSecSetVerifyHost(X509_VERIFY_PARAM* param, std::string const& host);
