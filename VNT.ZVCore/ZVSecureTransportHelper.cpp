/*
 * Builds, exports, deletes and moves aside the service's own keychain.
 * GenerateSelfSignedCertificate first creates the keychain and its password file. It then imports
 * the key pair, reads both keys back, exports the public key, builds a DER certificate for the
 * host name, signs it with the private key and adds it to the keychain. Any exception deletes the
 * keychain and the password file before it propagates. Failures are reported through ZVFail under
 * the name of the function. Keychain queries search only the one keychain passed in.
 * CoreFoundation results sit in zvCFRef or ZVKeychainRef holders, which release them on every
 * path.
 */
#include "ZVSecureTransportHelper.h"

#include "CFNumber.h"
#include "LogMessage.h"
#include "SecItem.h"
#include "SecKeychain.h"
#include "SecTransform.h"
#include "ZVSelfSignedCertificate.h"
#include "ZVServiceKeychain.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VNTZVCore {

namespace {

// The function name under which the generation steps report failures.
constexpr char kGenerate[] = "GenerateSelfSignedCertificate";

// The first item of the class (and key class) in this keychain only.
OSStatus copyFirst(SecKeychainRef keychain, CFStringRef itemClass, CFStringRef keyClass, CFTypeRef* item)
{
    // The search list holds only this keychain, so matching items in other keychains are never
    // returned.
    void const* searched = keychain;
    zvCFRef<CFArrayRef> const list(zvCFAssume, CFArrayCreate(nullptr, &searched, 1, &kCFTypeArrayCallBacks));
    void const* keys[] = {kSecMatchSearchList, kSecClass, kSecMatchLimit, kSecAttrKeyType, kSecAttrKeyClass};
    void const* values[] = {list.get(), itemClass, kSecMatchLimitOne, kSecAttrKeyTypeRSA, keyClass};
    zvCFRef<CFDictionaryRef> const query(
        zvCFAssume, CFDictionaryCreate(nullptr, keys, values, keyClass != nullptr ? 5 : 3,
                                       &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    return SecItemCopyMatching(query.get(), item);
}

SecKeyRef copyKey(ZVLogger const& logger, SecKeychainRef keychain, CFStringRef keyClass, char const* what)
{
    CFTypeRef key = nullptr;
    // A found item comes back as a reference the caller owns; certifyPair takes it over with
    // zvCFAssume.
    OSStatus const status = copyFirst(keychain, kSecClassKey, keyClass, &key);
    if (status != errSecSuccess)
        ZVFail(logger, kGenerate,
               std::string("SecItemCopyMatching (") + what + " key) failed with error " + std::to_string(status));
    return static_cast<SecKeyRef>(const_cast<void*>(key));
}

std::string bytesOf(CFDataRef data)
{
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

std::string exportPublicKey(ZVLogger const& logger, SecKeyRef key)
{
    zvCFRef<CFDataRef> data;
    // kSecFormatOpenSSL gives the bytes from which the certificate's SubjectPublicKeyInfo is
    // built.
    OSStatus const status = SecItemExport(key, kSecFormatOpenSSL, 0, nullptr, data.out());
    if (status != errSecSuccess)
        ZVFail(logger, kGenerate, "SecItemExport failed with error " + std::to_string(status));
    return bytesOf(data.get());
}

// RSA PKCS #1 v1.5 over SHA-256 by the signing transform.
std::string sign(ZVLogger const& logger, SecKeyRef privateKey, std::string const& bytes)
{
    zvCFRef<CFErrorRef> error;
    zvCFRef<SecTransformRef> const signer(zvCFAssume, SecSignTransformCreate(privateKey, error.out()));
    // A digest length of 256 bits together with the SHA-2 digest type selects SHA-256.
    int const length = 256;
    zvCFRef<CFNumberRef> const digestLength(zvCFAssume, CFNumberCreate(nullptr, kCFNumberIntType, &length));
    zvCFRef<CFDataRef> const input(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()),
                                                            static_cast<CFIndex>(bytes.size())));
    zvCFRef<CFTypeRef> signature;
    // The attributes are set in order, and setting stops at the first that fails; signature then
    // stays empty, and the failure report takes its code from error.
    if (signer.get() != nullptr &&
        SecTransformSetAttribute(signer.get(), kSecDigestTypeAttribute, kSecDigestSHA2, error.out()) &&
        SecTransformSetAttribute(signer.get(), kSecDigestLengthAttribute, digestLength.get(), error.out()) &&
        SecTransformSetAttribute(signer.get(), kSecTransformInputAttributeName, input.get(), error.out()))
        signature = zvCFRef(zvCFAssume, SecTransformExecute(signer.get(), error.out()));
    if (signature.get() == nullptr)
        ZVFail(logger, kGenerate,
               "Signing the certificate failed with error " + std::to_string(CFErrorGetCode(error.get())));
    return bytesOf(static_cast<CFDataRef>(signature.get()));
}

void addCertificate(ZVLogger const& logger, SecKeychainRef keychain, std::string const& der)
{
    zvCFRef<CFDataRef> const data(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(der.data()),
                                                           static_cast<CFIndex>(der.size())));
    zvCFRef<SecCertificateRef> const certificate(zvCFAssume, SecCertificateCreateWithData(nullptr, data.get()));
    // DER that does not decode into a certificate reports errSecDecode without calling the
    // keychain.
    OSStatus const status =
        certificate.get() != nullptr ? SecCertificateAddToKeychain(certificate.get(), keychain) : errSecDecode;
    if (status != errSecSuccess)
        ZVFail(logger, kGenerate, "SecIdentityCreateWithCertificate failed with error " + std::to_string(status));
}

std::tm nowUTC()
{
    std::time_t const now = std::time(nullptr);
    std::tm at{};
    ::gmtime_r(&now, &at);
    return at;
}

void certifyPair(ZVLogger const& logger, RSAKeyPair const& pair, KeychainParams const& params, SecKeychainRef keychain)
{
    // The pair is imported first, because both keys are then read back from the keychain by their
    // class.
    pair.ImportToKeychain(logger, params);
    std::string const subject = GetDefaultSubjectName(logger);
    zvCFRef<SecKeyRef> const publicKey(zvCFAssume, copyKey(logger, keychain, kSecAttrKeyClassPublic, "public"));
    zvCFRef<SecKeyRef> const privateKey(zvCFAssume, copyKey(logger, keychain, kSecAttrKeyClassPrivate, "private"));
    std::string const exported = exportPublicKey(logger, publicKey.get());
    // The certificate's validity is derived from the current UTC time.
    std::string const der = BuildSelfSignedCertificate(logger, privateKey.get(), exported, subject, nowUTC());
    addCertificate(logger, keychain, der);
}

ZVKeychainRef openKeychain(ZVLogger const& logger, char const* function, KeychainParams const& params)
{
    ZVKeychainRef keychain;
    OSStatus const status = SecKeychainOpen(params.keychainPath.c_str(), keychain.out());
    if (status != errSecSuccess)
        ZVFail(logger, function, "SecKeychainOpen failed with error " + std::to_string(status));
    return keychain;
}

constexpr int kAsideNames = 100;

// Nothing at path is nothing to move.
void moveAside(ZVLogger const& logger, std::string const& path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return;
    // The names tried are path.unreadable, then path.unreadable-2, up to path.unreadable-100. With
    // path.unreadable and -2 already taken, the file goes to path.unreadable-3.
    for (int n = 1; n <= kAsideNames; ++n) {
        std::string const aside = path + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : "");
        // Never over another file: an earlier unreadable keychain stays too.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return;
        // A taken name moves on to the next number; any other error ends the search.
        if (errno != EEXIST)
            break;
    }
    // Reached when a rename failed for another reason or when all 100 names are taken; the report
    // carries errno.
    ZVFail(logger, "MoveKeychainAside", "rename failed with error " + std::to_string(errno));
}

} // namespace

std::string GetDefaultSubjectName(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger)
{
    char name[1024] = {};
    // The buffer starts zeroed and one byte less than its size is offered, so the name stays
    // NUL-terminated even when gethostname truncates it.
    if (::gethostname(name, sizeof name - 1) != 0) {
        // errno is saved before logging, because the logging may change it.
        int const error = errno;
        VNT::LibraryLogger::LogMessage(logger, __FILE__, __LINE__, "GetDefaultSubjectName",
                                       VNT::LibraryLogger::ILogger::Error, "gethostname failed due to error ", error,
                                       " (", std::strerror(error), ")");
        return {};
    }
    // The round trip through wide text turns invalid UTF-8 bytes into U+FFFD, so the subject is
    // always valid UTF-8.
    return W2Astring(A2Wstring(name));
}

std::string BuildSelfSignedCertificate(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, SecKeyRef privateKey,
                                       std::string const& exportedPublicKey, std::string const& subjectName,
                                       std::tm const& nowUTC)
{
    namespace der = ZVSelfSignedCertificate;
    std::string const name = der::Name(subjectName);
    // The signature covers exactly these to-be-signed bytes, which are built from the name, the
    // validity and the exported public key.
    std::string const tbs =
        der::TBSCertificate(name, der::Validity(nowUTC), der::SubjectPublicKeyInfo(exportedPublicKey));
    return der::Certificate(tbs, sign(logger, privateKey, tbs));
}

void GenerateSelfSignedCertificate(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, RSAKeyPair const& pair,
                                   KeychainParams const& params)
{
    ZVKeychainRef const keychain =
        ZVCreateKeychainWithPasswordFile(logger, kGenerate, params.keychainPath, params.passwordFilePath);
    // Any exception from certification deletes the new keychain and its password file, so a failed
    // generation leaves neither behind; the original exception is rethrown.
    try {
        certifyPair(logger, pair, params, keychain.get());
    } catch (...) {
        SecKeychainDelete(keychain.get());
        ::unlink(params.passwordFilePath.c_str());
        throw;
    }
}

std::string GetCertificateAsPKCS7String(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger,
                                        KeychainParams const& params)
{
    char const* const function = "GetCertificateAsPKCS7String";
    ZVKeychainRef const keychain = openKeychain(logger, function, params);
    // Only a failure to read the status is reported; the state itself is not checked, so a locked
    // keychain still exports its certificate.
    SecKeychainStatus state = 0;
    OSStatus status = SecKeychainGetStatus(keychain.get(), &state);
    if (status != errSecSuccess)
        ZVFail(logger, function, "SecKeychainGetStatus failed with error " + std::to_string(status));
    zvCFRef<CFTypeRef> certificate;
    status = copyFirst(keychain.get(), kSecClassCertificate, nullptr, certificate.out());
    if (status != errSecSuccess)
        ZVFail(logger, function, "SecItemCopyMatching failed with error " + std::to_string(status));
    zvCFRef<CFDataRef> pem;
    // kSecFormatPEMSequence gives PEM text, which is returned as it is.
    status = SecItemExport(certificate.get(), kSecFormatPEMSequence, 0, nullptr, pem.out());
    if (status != errSecSuccess)
        ZVFail(logger, function, "SecItemExport failed with error " + std::to_string(status));
    return bytesOf(pem.get());
}

void DeleteKeychain(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, KeychainParams const& params)
{
    char const* const function = "DeleteKeychain";
    ZVKeychainRef const keychain = openKeychain(logger, function, params);
    // The keychain is deleted first, and the password file is removed only after that succeeds, so
    // a failed delete keeps the password of the keychain that remains.
    OSStatus const status = SecKeychainDelete(keychain.get());
    if (status != errSecSuccess)
        ZVFail(logger, function, "SecKeychainDelete failed with error " + std::to_string(status));
    if (::unlink(params.passwordFilePath.c_str()) != 0)
        ZVFail(logger, function, "unlink failed with error " + std::to_string(errno));
}

void MoveKeychainAside(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, KeychainParams const& params)
{
    // The keychain's path goes through zvKeychainPath, while the password file's path is used as
    // given. The keychain is moved first, so a failure there leaves the password file in place.
    moveAside(logger, zvKeychainPath(params.keychainPath.c_str()));
    moveAside(logger, params.passwordFilePath);
}

} // namespace VNTZVCore
