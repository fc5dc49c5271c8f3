#pragma once
// Certificates: an immutable X.509 certificate held with its DER bytes.
// Equal when their DER bytes are equal. Safe to share between threads.
#include "CFData.h"
#include "CFString.h"
#include "SecBase.h"

CFTypeID SecCertificateGetTypeID();

// Null unless the bytes are exactly one DER certificate.
SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef, CFDataRef data);
// The DER bytes.
CFDataRef SecCertificateCopyData(SecCertificateRef certificate);
// The subject's common name, else the subject's first attribute; null for
// an empty subject.
CFStringRef SecCertificateCopySubjectSummary(SecCertificateRef certificate);
// The subject public key as a public SecKey; errSecUnsupportedFormat when
// OpenSSL cannot read it.
OSStatus SecCertificateCopyPublicKey(SecCertificateRef certificate, SecKeyRef* key);
