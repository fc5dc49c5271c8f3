/*
 * Computes SHA-256 with the Security framework's digest transform. The bytes are wrapped in CFData
 * and set as the transform's input, and after it runs the output's bytes are copied into a
 * std::string. Each step checks both its return value and its error out-parameter. The two entry
 * points differ only in the Base64 encoding and in the name they put before any failure, with the
 * failing step's message after it.
 */
#include "HashProvider.h"

#include "Base64.h"
#include "SecTransform.h"
#include "ZVMacHelpers.h"
#include "zvCFRef.h"

#include <stdexcept>

namespace VNT::HashProvider {

namespace {

// A step that reports an error has failed even when it returned something.
void throwOnError(bool failed, zvCFRef<CFErrorRef> const& error, char const* step)
{
    if (failed || error.get() != nullptr)
        throw std::runtime_error(step + VNTZVCoreMac::GetErrorDescription(error.get()));
}

std::string digestOf(std::string const& text)
{
    // The size is passed explicitly, so embedded NULs are hashed too; empty text gives the digest
    // of no bytes.
    zvCFRef<CFDataRef> source(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                                       static_cast<CFIndex>(text.size())));
    if (source.get() == nullptr)
        throw std::runtime_error("Can't allocate sourceData buffer. length = " + std::to_string(text.size()));
    zvCFRef<CFErrorRef> createError;
    // The digest length 256 picks SHA-256 from the SHA-2 family.
    zvCFRef<SecTransformRef> transform(zvCFAssume, SecDigestTransformCreate(kSecDigestSHA2, 256, createError.out()));
    throwOnError(transform.get() == nullptr, createError, "SecDigestTransformCreate failed. error: ");
    zvCFRef<CFErrorRef> inputError;
    bool const set =
        SecTransformSetAttribute(transform.get(), kSecTransformInputAttributeName, source.get(), inputError.out());
    throwOnError(!set, inputError, "SecTransformSetAttribute for input failed. error: ");
    zvCFRef<CFErrorRef> executeError;
    zvCFRef<CFTypeRef> output(zvCFAssume, SecTransformExecute(transform.get(), executeError.out()));
    throwOnError(output.get() == nullptr, executeError, "SecTransformExecute failed. error: ");
    auto const data = static_cast<CFDataRef>(output.get());
    if (CFDataGetBytePtr(data) == nullptr)
        throw std::runtime_error("CFDataGetBytePtr(outDataRef) returned null.");
    // The result is 32 raw bytes, not text.
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

} // namespace

std::string getSHA256HashBase64Encoded(std::string const& text)
{
    try {
        // 32 bytes in groups of 3 make 11 Base64 groups of 4: 44 characters, the last one '='.
        return Base64::encode(digestOf(text));
    } catch (std::exception const& error) {
        throw std::runtime_error(std::string("getSHA256HashBase64Encoded failed. error: ") + error.what());
    }
}

std::string getSHA256Hash(std::string const& bytes)
{
    try {
        return digestOf(bytes);
    } catch (std::exception const& error) {
        throw std::runtime_error(std::string("getSHA256Hash failed. error: ") + error.what());
    }
}

} // namespace VNT::HashProvider
