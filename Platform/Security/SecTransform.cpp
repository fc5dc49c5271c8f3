/*
 * Runs one-shot cryptographic transforms with OpenSSL. A transform records its operation and a
 * retained key, and SecTransformSetAttribute later adds the input data and, for signing, the
 * digest choice. SecTransformExecute checks that state, and run dispatches to sign, crypt or
 * digest, which fill a byte vector that is copied into the returned CFData and then wiped.
 * Creation comes first, attributes next and execution last. A failure at any step sets *error
 * through zvSecSetError and gives null or false.
 */
#include "SecTransform.h"

#include "CFNumber.h"
#include "CFString.h"
#include "Internal/ZVSecError.h"
#include "Internal/ZVSecKey.h"
#include "ZVCFObject.h"
#include "zvCFRef.h"

#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <vector>

const CFStringRef kSecTransformInputAttributeName = CFSTR("INPUT");
const CFStringRef kSecDigestTypeAttribute = CFSTR("DigestType");
const CFStringRef kSecDigestLengthAttribute = CFSTR("DigestLength");
const CFStringRef kSecDigestSHA2 = CFSTR("SHA2");

namespace {

// Read by every SecTransformExecute and written by SecTransformSetExecuteFailureForTesting. It is
// atomic so the two may run on different threads; errSecSuccess means nothing is injected.
std::atomic<OSStatus> executeFailure{errSecSuccess};

enum class Operation
{
    sign,
    encrypt,
    decrypt,
    digest,
};

struct ZVSecTransform final : ZVCFObject
{
    static CFTypeID const kType;

    // The key is retained for the transform's life. Digest transforms pass null and never read it.
    ZVSecTransform(Operation what, SecKeyRef secKey)
        : ZVCFObject(kType, true, false), operation(what), key(zvCFRetain, secKey)
    {
    }

    Operation const operation;
    zvCFRef<SecKeyRef> const key;
    zvCFRef<CFDataRef> input;
    // Both start unset, so a signing transform fails in SecTransformExecute until the type is
    // kSecDigestSHA2 and the length is 256.
    bool digestIsSHA2 = false;
    int digestLength = 0;
};

CFTypeID const ZVSecTransform::kType = zvCFRegisterTypeID();

struct PKeyContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// zvSecKeyOf returns null for anything that is not a key, and that is refused like a key of the
// wrong kind. This check is what lets run dereference the key later without a null test.
SecTransformRef create(Operation operation, SecKeyRef key, ZVSecKeyKind wanted, CFErrorRef* error)
{
    ZVSecKey const* object = zvSecKeyOf(key);
    if (object == nullptr || object->kind != wanted) {
        zvSecSetError(error, errSecParam,
                      wanted == ZVSecKeyKind::symmetric ? "The key is not an AES key."
                                                        : "The key is not a private key.");
        return nullptr;
    }
    return new ZVSecTransform(operation, key);
}

// Chooses by key length in bytes: 16 gives AES-128, 24 gives AES-192, and any other length gives
// AES-256, so a 32-byte key uses AES-256.
EVP_CIPHER const* aesCBC(std::size_t keySize)
{
    return keySize == 16 ? EVP_aes_128_cbc() : keySize == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// The first EVP_DigestSign call, with a null buffer, only reports the largest signature length.
// The second call writes the signature and stores its real length, which the last resize keeps; a
// 2048-bit RSA key gives 256 bytes.
bool sign(ZVSecKey const& key, CFDataRef input, std::vector<UInt8>& output)
{
    std::unique_ptr<EVP_MD_CTX, PKeyContextFree> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    auto const data = CFDataGetBytePtr(input);
    auto const size = static_cast<std::size_t>(CFDataGetLength(input));
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.evp) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data, size) != 1)
        return false;
    output.resize(length);
    if (EVP_DigestSign(context.get(), output.data(), &length, data, size) != 1)
        return false;
    output.resize(length);
    return true;
}

// AES-CBC with PKCS #7 padding and an all-zero IV.
bool crypt(bool encrypt, ZVSecKey const& key, CFDataRef input, std::vector<UInt8>& output)
{
    std::unique_ptr<EVP_CIPHER_CTX, PKeyContextFree> context(EVP_CIPHER_CTX_new());
    UInt8 const iv[16] = {};
    auto const size = static_cast<int>(CFDataGetLength(input));
    // PKCS #7 padding adds one to sixteen bytes when encrypting, so 16 spare bytes cover both
    // cipher calls. A 20-byte input encrypts to 32 bytes, and decryption never yields more than
    // its input.
    output.resize(static_cast<std::size_t>(size) + 16);
    int written = 0;
    int last = 0;
    bool const done =
        context &&
        EVP_CipherInit_ex(context.get(), aesCBC(key.bytes.size()), nullptr, key.bytes.data(), iv, encrypt) == 1 &&
        EVP_CipherUpdate(context.get(), output.data(), &written, CFDataGetBytePtr(input), size) == 1 &&
        EVP_CipherFinal_ex(context.get(), output.data() + written, &last) == 1;
    output.resize(done ? static_cast<std::size_t>(written + last) : 0);
    return done;
}

bool digest(CFDataRef input, std::vector<UInt8>& output)
{
    // Sized for the largest digest OpenSSL can make, then cut to the length EVP_Digest reports: 32
    // bytes for SHA-256.
    output.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    bool const done = EVP_Digest(CFDataGetBytePtr(input), static_cast<std::size_t>(CFDataGetLength(input)),
                                 output.data(), &length, EVP_sha256(), nullptr) == 1;
    output.resize(done ? length : 0);
    return done;
}

Boolean setDigest(ZVSecTransform& transform, CFStringRef name, CFTypeRef value, CFErrorRef* error)
{
    // Any name other than the digest type is read as the digest length, because the caller has
    // already handled the input. The value must then be a CFNumber.
    bool const isType = CFStringCompare(name, kSecDigestTypeAttribute, 0) == kCFCompareEqualTo;
    bool const valid = transform.operation == Operation::sign &&
                       (isType ? CFGetTypeID(value) == CFStringGetTypeID() : CFGetTypeID(value) == CFNumberGetTypeID());
    if (!valid) {
        zvSecSetError(error, errSecParam, "A digest attribute of a transform that does not sign, or of a wrong type.");
        return false;
    }
    if (isType)
        transform.digestIsSHA2 =
            CFStringCompare(static_cast<CFStringRef>(value), kSecDigestSHA2, 0) == kCFCompareEqualTo;
    else
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &transform.digestLength);
    return true;
}

bool run(ZVSecTransform const& transform, std::vector<UInt8>& output)
{
    if (transform.operation == Operation::digest)
        return digest(transform.input.get(), output);
    // create accepted only a key of the matching kind, and the reference is kept for the
    // transform's life, so the lookup finds a key object here.
    ZVSecKey const& key = *zvSecKeyOf(transform.key.get());
    switch (transform.operation) {
    case Operation::sign:
        return sign(key, transform.input.get(), output);
    case Operation::encrypt:
        return crypt(true, key, transform.input.get(), output);
    case Operation::decrypt:
        return crypt(false, key, transform.input.get(), output);
    case Operation::digest:
        break;
    }
    return false;
}

} // namespace

SecTransformRef SecSignTransformCreate(SecKeyRef key, CFErrorRef* error)
{
    return create(Operation::sign, key, ZVSecKeyKind::privateKey, error);
}

SecTransformRef SecEncryptTransformCreate(SecKeyRef key, CFErrorRef* error)
{
    return create(Operation::encrypt, key, ZVSecKeyKind::symmetric, error);
}

SecTransformRef SecDecryptTransformCreate(SecKeyRef key, CFErrorRef* error)
{
    return create(Operation::decrypt, key, ZVSecKeyKind::symmetric, error);
}

// The length is in bits. kSecDigestSHA2 with 512, or any other type, is refused with
// errSecUnimplemented.
SecTransformRef SecDigestTransformCreate(CFTypeRef digestType, CFIndex digestLength, CFErrorRef* error)
{
    bool const sha256 = digestType != nullptr && CFGetTypeID(digestType) == CFStringGetTypeID() &&
                        CFStringCompare(static_cast<CFStringRef>(digestType), kSecDigestSHA2, 0) == kCFCompareEqualTo &&
                        digestLength == 256;
    if (!sha256) {
        zvSecSetError(error, errSecUnimplemented, "Only SHA-256 digests are offered.");
        return nullptr;
    }
    return new ZVSecTransform(Operation::digest, nullptr);
}

Boolean SecTransformSetAttribute(SecTransformRef transform, CFStringRef key, CFTypeRef value, CFErrorRef* error)
{
    auto object = zvCFCastMutable<ZVSecTransform>(transform, "SecTransformSetAttribute");
    if (object == nullptr || key == nullptr || value == nullptr) {
        zvSecSetError(error, errSecParam, "No transform, attribute or value.");
        return false;
    }
    // Every attribute except the input goes to setDigest, which refuses it on a transform that
    // does not sign.
    if (CFStringCompare(key, kSecTransformInputAttributeName, 0) != kCFCompareEqualTo)
        return setDigest(*object, key, value, error);
    if (CFGetTypeID(value) != CFDataGetTypeID()) {
        zvSecSetError(error, errSecParam, "The input of a transform is data.");
        return false;
    }
    // Setting the input again replaces the earlier data.
    object->input = zvCFRef(zvCFAssume, CFDataCreateCopy(nullptr, static_cast<CFDataRef>(value)));
    return true;
}

CFTypeRef SecTransformExecute(SecTransformRef transform, CFErrorRef* error)
{
    ZVSecTransform const* object = zvCFCast<ZVSecTransform>(transform);
    // The injected status is checked before the transform itself, so even a null transform answers
    // with it.
    if (OSStatus const injected = executeFailure.load(); injected != errSecSuccess) {
        zvSecSetError(error, injected, "The transform failed (injected by a test).");
        return nullptr;
    }
    if (object == nullptr || !object->input) {
        zvSecSetError(error, errSecParam, "The transform has no input.");
        return nullptr;
    }
    if (object->operation == Operation::sign && (!object->digestIsSHA2 || object->digestLength != 256)) {
        zvSecSetError(error, errSecUnimplemented, "Only SHA-256 digests are offered for signing.");
        return nullptr;
    }
    std::vector<UInt8> output;
    // Any OpenSSL failure, such as bad padding on decryption, is reported as errSecDecode.
    if (!run(*object, output)) {
        zvSecSetError(error, errSecDecode, "The transform could not process its input.");
        return nullptr;
    }
    CFDataRef const result = CFDataCreate(nullptr, output.data(), static_cast<CFIndex>(output.size()));
    // The vector is wiped once its bytes are in the CFData, since it may hold decrypted plaintext.
    OPENSSL_cleanse(output.data(), output.size());
    return result;
}

void SecTransformSetExecuteFailureForTesting(OSStatus status)
{
    executeFailure.store(status);
}
