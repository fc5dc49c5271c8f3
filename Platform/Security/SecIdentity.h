#pragma once
// An identity: a certificate with the private key that belongs to it, as a
// TLS server presents itself (SSLSetCertificate). A CF object.
#include "SecBase.h"

typedef struct ZVSecIdentity* SecIdentityRef;

// Null unless the key is a private key that belongs to the certificate.
SecIdentityRef SecIdentityCreate(CFAllocatorRef allocator, SecCertificateRef certificate, SecKeyRef privateKey);
