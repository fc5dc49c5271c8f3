#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecIdentity.h"
#include "Internal/ZVSecKey.h"
#include "zvCFRef.h"

#include <openssl/err.h>
#include <openssl/x509.h>

CFTypeID const ZVSecIdentity::kType = zvCFRegisterTypeID();

ZVSecIdentity::ZVSecIdentity(SecCertificateRef certificateRef, SecKeyRef key)
    : ZVCFObject(kType, false, false), certificate(zvCFRetain, certificateRef), privateKey(zvCFRetain, key)
{
}

ZVSecIdentity const* zvSecIdentityOf(CFTypeRef ref)
{
    return zvCFCast<ZVSecIdentity>(ref);
}

namespace {

// OpenSSL queues an error for a key that does not match; it must not be
// taken later for the cause of another call's failure.
bool belongsTo(ZVSecKey const& key, X509* certificate)
{
    bool const matches = X509_check_private_key(certificate, key.evp) == 1;
    ERR_clear_error();
    return matches;
}

} // namespace

SecIdentityRef SecIdentityCreate(CFAllocatorRef, SecCertificateRef certificate, SecKeyRef privateKey)
{
    X509* const x509 = zvSecCertificateX509(certificate);
    ZVSecKey const* const key = zvSecKeyOf(privateKey);
    if (x509 == nullptr || key == nullptr || key->kind != ZVSecKeyKind::privateKey || !belongsTo(*key, x509))
        return nullptr;
    return new ZVSecIdentity(certificate, privateKey);
}
