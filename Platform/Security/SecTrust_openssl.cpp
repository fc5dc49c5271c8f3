/*
 * Keeps a peer's certificate chain, together with the host name it was checked against, as a CF
 * object, and maps OpenSSL verification results to SecureTransport statuses. zvSecTrustCreate
 * takes its own references on the chain. The constructor wraps each certificate in a
 * SecCertificate once, and the public getters lend those wrappers until the trust is released.
 */
#include "Internal/SecTrustChain.h"
#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecError.h"
#include "SecCertificate.h"
#include "SecureTransport.h"
#include "ZVCFObject.h"

#include <memory>
#include <utility>
#include <vector>

struct ZVSecTrust : ZVCFObject
{
    static CFTypeID const kType;
    // Builds one SecCertificate per chain entry, in order, so objects[i] stands for chain entry i
    // and the index check in SecTrustGetCertificateAtIndex can rely on objects' size.
    ZVSecTrust(STACK_OF(X509) * certificates, std::string hostName)
        : ZVCFObject(kType, false, false), chain(certificates), host(std::move(hostName))
    {
        for (int i = 0; i < sk_X509_num(chain); ++i)
            objects.push_back(zvSecCertificateCreateWithX509(sk_X509_value(chain, i)));
    }
    ~ZVSecTrust() override
    {
        for (SecCertificateRef certificate : objects)
            CFRelease(certificate);
        // sk_X509_pop_free drops the reference that X509_chain_up_ref took on each certificate,
        // then frees the stack.
        sk_X509_pop_free(chain, X509_free);
    }

    STACK_OF(X509) * chain;
    std::string const host;
    // What SecTrustGetCertificateAtIndex lends, one for each of the chain.
    std::vector<SecCertificateRef> objects;
};

CFTypeID const ZVSecTrust::kType = zvCFRegisterTypeID();

SecTrustRef zvSecTrustCreate(STACK_OF(X509) * chain, std::string host)
{
    // X509_chain_up_ref makes a new stack and raises each certificate's count, so the trust
    // outlives the session that gave it the chain. It gives null when that copy fails.
    STACK_OF(X509)* copy = X509_chain_up_ref(chain);
    return copy == nullptr ? nullptr : new ZVSecTrust(copy, std::move(host));
}

STACK_OF(X509) * zvSecTrustChain(SecTrustRef trust)
{
    ZVSecTrust const* object = zvCFCast<ZVSecTrust>(trust);
    return object == nullptr ? nullptr : object->chain;
}

// For example, X509_V_ERR_CERT_HAS_EXPIRED gives errSSLCertExpired, while a result not listed
// here, such as a bad signature, gives errSSLXCertChainInvalid.
OSStatus zvSecStatusForVerifyError(long verifyError)
{
    switch (verifyError) {
    case X509_V_OK:
        return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return errSSLCertExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return errSSLCertNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return errSSLHostNameMismatch;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return errSSLUnknownRootCert;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return errSSLNoRootCert;
    default:
        return errSSLXCertChainInvalid;
    }
}

bool zvSecSetVerifyHost(X509_VERIFY_PARAM* param, std::string const& host)
{
    // set1_ip_asc refuses anything that is not an address, which is how a
    // name is told from an address here.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1)
        return true;
    return X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}

CFIndex SecTrustGetCertificateCount(SecTrustRef trust)
{
    ZVSecTrust const* object = zvCFCast<ZVSecTrust>(trust);
    // A null or non-trust reference counts as an empty chain.
    return object == nullptr ? 0 : sk_X509_num(object->chain);
}

SecCertificateRef SecTrustGetCertificateAtIndex(SecTrustRef trust, CFIndex index)
{
    ZVSecTrust const* object = zvCFCast<ZVSecTrust>(trust);
    if (object == nullptr || index < 0 || static_cast<size_t>(index) >= object->objects.size())
        return nullptr;
    return object->objects[static_cast<size_t>(index)];
}

SecKeyRef SecTrustCopyPublicKey(SecTrustRef trust)
{
    SecKeyRef key = nullptr;
    // Index 0 is the leaf. Any nonzero status from the copy gives null.
    if (SecCertificateCopyPublicKey(SecTrustGetCertificateAtIndex(trust, 0), &key) != 0)
        return nullptr;
    return key;
}
