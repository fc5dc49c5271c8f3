#pragma once
// The object behind SecIdentityRef, for the TLS sessions of this stand-in.
#include "SecIdentity.h"
#include "ZVCFObject.h"
#include "zvCFRef.h"

struct ZVSecIdentity final : ZVCFObject
{
    static CFTypeID const kType;

    // Retains both.
    ZVSecIdentity(SecCertificateRef certificate, SecKeyRef privateKey);

    zvCFRef<SecCertificateRef> const certificate;
    zvCFRef<SecKeyRef> const privateKey;
};

// The identity when ref is one, else null.
ZVSecIdentity const* zvSecIdentityOf(CFTypeRef ref);
