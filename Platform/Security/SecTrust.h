#pragma once
// A peer's certificate chain as a TLS session received it (leaf first),
// with the host name the peer was asked for, for callers that judge the
// peer themselves. Made by SSLCopyPeerTrust; released with CFRelease.
#include "CFBase.h"
#include "CFError.h"
#include "SecBase.h"

typedef struct ZVSecTrust* SecTrustRef;

CFTypeID SecTrustGetTypeID();
CFIndex SecTrustGetCertificateCount(SecTrustRef trust);
// Lent for as long as the trust lives; null outside the chain.
SecCertificateRef SecTrustGetCertificateAtIndex(SecTrustRef trust, CFIndex index);
// The leaf's public key, one reference for the caller; null without one.
SecKeyRef SecTrustCopyPublicKey(SecTrustRef trust);
// The chain against the system's trust store and the leaf against the
// host (when there is one). False sets *error (when error is not null) to
// a CFError in kCFErrorDomainOSStatus whose code is the SecureTransport
// status for the reason (errSSLCertExpired, errSSLHostNameMismatch...).
bool SecTrustEvaluateWithError(SecTrustRef trust, CFErrorRef* error);
