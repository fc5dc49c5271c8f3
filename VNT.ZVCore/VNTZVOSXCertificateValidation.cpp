/*
 * Implements the mode-2 public-key pin. The expected certificate, held as base64 DER, is wrapped
 * in PEM marker lines, imported through the Security framework, and its public key is exported in
 * OpenSSL format. The peer's leaf key is taken from the trust object and exported the same way,
 * and the two byte strings are compared. Each failure on either path is logged at Warning through
 * reject and becomes a refusal. The expected key is rebuilt on every call; nothing is cached
 * between calls.
 */
#include "VNTZVOSXCertificateValidation.h"

#include "CFArray.h"
#include "CFData.h"
#include "SecCertificate.h"
#include "SecItem.h"
#include "SecKey.h"
#include "zvCFRef.h"

namespace VNTZVCore::ZVOSXCertificateValidation {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

// The key as the public-key bytes the comparison works on; the status of
// the export, 0 on success.
OSStatus exportKey(SecKeyRef key, std::string& exported)
{
    zvCFRef<CFDataRef> data;
    OSStatus const status = SecItemExport(key, kSecFormatOpenSSL, 0, nullptr, data.out());
    if (status == 0 && data.get() != nullptr)
        exported.assign(reinterpret_cast<char const*>(CFDataGetBytePtr(data.get())),
                        static_cast<std::size_t>(CFDataGetLength(data.get())));
    // A successful export that yields no data is reported as errSecParam, so a 0 status always
    // comes with a filled string.
    return status == 0 && data.get() == nullptr ? errSecParam : status;
}

std::string pemOf(std::string const& base64)
{
    // The PEM-sequence import needs the marker lines, which the stored certificate lacks.
    return "-----BEGIN CERTIFICATE-----\n" + base64 + "\n-----END CERTIFICATE-----\n";
}

// The first certificate the text holds (null with the status that failed).
SecCertificateRef importCertificate(std::string const& pem, OSStatus& status)
{
    zvCFRef<CFDataRef> data(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(pem.data()),
                                                     static_cast<CFIndex>(pem.size())));
    SecExternalFormat format = kSecFormatPEMSequence;
    zvCFRef<CFArrayRef> items;
    status = SecItemImport(data.get(), nullptr, &format, nullptr, 0, nullptr, nullptr, items.out());
    // An import that succeeds but gives no items is turned into errSecUnsupportedFormat, so
    // whenever null is returned the status is nonzero.
    if (status == 0 && (items.get() == nullptr || CFArrayGetCount(items.get()) == 0))
        status = errSecUnsupportedFormat;
    if (status != 0)
        return nullptr;
    CFTypeRef const first = CFArrayGetValueAtIndex(items.get(), 0);
    // Only the first item is examined; if it is not a certificate (for example a key), the import
    // counts as failed.
    if (CFGetTypeID(first) != SecCertificateGetTypeID()) {
        status = errSecUnsupportedFormat;
        return nullptr;
    }
    // The array owns its items, so the certificate is retained and the caller must release it;
    // expectedKey wraps it for that.
    return static_cast<SecCertificateRef>(const_cast<void*>(CFRetain(first)));
}

} // namespace

CheckPublicKeyCallback::CheckPublicKeyCallback(std::shared_ptr<ILogger> logger, std::string const& certificate)
    : m_logger(std::move(logger)), m_certificate(certificate)
{
}

template <typename... Parts>
bool CheckPublicKeyCallback::reject(Parts const&... parts) const
{
    // Always false, so each failure path can return the call directly.
    LogMessage(m_logger, __FILE__, __LINE__, "CheckPublicKeyCallback", ILogger::Warning, parts...);
    return false;
}

bool CheckPublicKeyCallback::operator()(SecTrustRef trust) const
{
    // An empty certificate accepts any peer, as the policy states.
    if (m_certificate.empty())
        return true;
    std::string expected;
    std::string peer;
    // Either key failing to be obtained is a refusal; the helper has already logged why.
    if (!expectedKey(expected) || !peerKey(trust, peer))
        return false;
    // Both keys are in the same export format, so byte-for-byte equality means the same public
    // key.
    if (expected.size() == peer.size() && expected == peer)
        return true;
    return reject("public key from peer does not match expected public key, rejecting request");
}

bool CheckPublicKeyCallback::expectedKey(std::string& exported) const
{
    OSStatus status = 0;
    zvCFRef<SecCertificateRef> certificate(zvCFAssume, importCertificate(pemOf(m_certificate), status));
    if (certificate.get() == nullptr)
        return reject("Failed to import expected certificate due to error ", status, ", rejecting request");
    zvCFRef<SecKeyRef> key;
    if (status = SecCertificateCopyPublicKey(certificate.get(), key.out()); status != 0)
        return reject("Failed to copy public key from expected certificate due to error ", status,
                      ", rejecting request");
    if (status = exportKey(key.get(), exported); status != 0)
        return reject("Failed to export public key from expected certificate due to error ", status,
                      ", rejecting request");
    return true;
}

bool CheckPublicKeyCallback::peerKey(SecTrustRef trust, std::string& exported) const
{
    zvCFRef<SecKeyRef> key(zvCFAssume, SecTrustCopyPublicKey(trust));
    if (key.get() == nullptr)
        return reject("Failed to copy public key from peer trust, rejecting request");
    if (OSStatus const status = exportKey(key.get(), exported); status != 0)
        return reject("Failed to export public key from peer trust due to error ", status, ", rejecting request");
    return true;
}

} // namespace VNTZVCore::ZVOSXCertificateValidation
