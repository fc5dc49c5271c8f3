#pragma once
// A peer's certificate chain as a TLS session received it (leaf first),
// with the host name the peer was asked for, for callers that judge the
// peer themselves. Made by SSLCopyPeerTrust; released with CFRelease.
#include "CFBase.h"
#include "CFError.h"
#include "SecBase.h"

typedef struct ZVSecTrust* SecTrustRef;

CFIndex SecTrustGetCertificateCount(SecTrustRef trust);
// Lent for as long as the trust lives; null outside the chain.
SecCertificateRef SecTrustGetCertificateAtIndex(SecTrustRef trust, CFIndex index);
// The leaf's public key, one reference for the caller; null without one.
SecKeyRef SecTrustCopyPublicKey(SecTrustRef trust);
