/*
 * One-shot AES-128-CBC without padding, built on OpenSSL's EVP interface. CCCrypt first zeroes the
 * output count, then checks the arguments and the room for output. It substitutes a zero IV for a
 * null one and hands the work to runCipher. runCipher makes a fresh context for each call, feeds
 * the input in whole-block pieces that fit in an int, and checks that the final step adds nothing.
 * The cipher object, fetched once and kept in a static, is the only state calls share.
 */
#include "CommonCryptor.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP counts lengths in int: feed it whole blocks below INT_MAX at a time.
// The context carries the CBC chain from one piece to the next.
constexpr std::size_t kPieceSize = (INT_MAX / kCCBlockSizeAES128) * kCCBlockSizeAES128;

bool overlapsApartFromInPlace(void const* in, void* out, std::size_t length)
{
    auto const a = reinterpret_cast<std::uintptr_t>(in);
    auto const b = reinterpret_cast<std::uintptr_t>(out);
    // Exactly the same address is allowed, since the cipher works in place; any partial overlap is
    // rejected. For example, in=100, out=108 and length 16 give 100<124 and 108<116, which counts
    // as overlap and yields kCCParamError.
    return a != b && a < b + length && b < a + length;
}

CCCryptorStatus checkArguments(CCOperation op, CCAlgorithm alg, CCOptions options, void const* key,
                               std::size_t keyLength, void const* dataIn, std::size_t dataInLength, void* dataOut)
{
    if ((op != kCCEncrypt && op != kCCDecrypt) || alg != kCCAlgorithmAES128 || options != 0)
        return kCCUnimplemented;
    if (key == nullptr || keyLength != kCCKeySizeAES128)
        return kCCParamError;
    // A zero length succeeds before the data pointers are checked, so null buffers with no data
    // are accepted and no cipher is run.
    if (dataInLength == 0)
        return kCCSuccess;
    if (dataIn == nullptr || dataOut == nullptr || overlapsApartFromInPlace(dataIn, dataOut, dataInLength))
        return kCCParamError;
    if (dataInLength % kCCBlockSizeAES128 != 0)
        return kCCAlignmentError;
    return kCCSuccess;
}

// Fetched once: an implicit fetch on every initialisation costs more than
// enciphering a short text. Held for the life of the process.
EVP_CIPHER const* aes128CBC()
{
    // A local static is initialised once even across threads; if the fetch fails, it stays null
    // and every call returns kCCUnimplemented.
    static EVP_CIPHER const* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher;
}

// Any failure of the library itself past the argument checks means the
// cipher is not available in this process (a provider refused it).
CCCryptorStatus runCipher(CCOperation op, unsigned char const* key, unsigned char const* iv, unsigned char const* in,
                          std::size_t length, unsigned char* out)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return kCCMemoryFailure;
    // Padding is switched off so that the final step neither adds a block on encryption nor
    // demands one on decryption.
    if (aes128CBC() == nullptr ||
        EVP_CipherInit_ex(context.get(), aes128CBC(), nullptr, key, iv, op == kCCEncrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return kCCUnimplemented;
    for (std::size_t done = 0; done < length;) {
        // kPieceSize is a multiple of 16, and the length was checked to be whole blocks, so every
        // piece, the last included, is whole blocks.
        std::size_t const piece = length - done < kPieceSize ? length - done : kPieceSize;
        int written = 0;
        // With no padding, each piece must come out the same size as it went in; anything else is
        // taken as a library failure.
        if (EVP_CipherUpdate(context.get(), out + done, &written, in + done, static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(written) != piece)
            return kCCUnimplemented;
        done += piece;
    }
    int tail = 0;
    unsigned char none[kCCBlockSizeAES128];
    // none only receives the final step's output, which must be empty because padding is off.
    return EVP_CipherFinal_ex(context.get(), none, &tail) == 1 && tail == 0 ? kCCSuccess : kCCUnimplemented;
}

} // namespace

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, void const* key, std::size_t keyLength,
                        void const* iv, void const* dataIn, std::size_t dataInLength, void* dataOut,
                        std::size_t dataOutAvailable, std::size_t* dataOutMoved)
{
    if (dataOutMoved != nullptr)
        *dataOutMoved = 0;
    CCCryptorStatus const status = checkArguments(op, alg, options, key, keyLength, dataIn, dataInLength, dataOut);
    if (status != kCCSuccess || dataInLength == 0)
        return status;
    // CBC without padding keeps the length, so the size needed is exactly dataInLength.
    if (dataOutAvailable < dataInLength) {
        if (dataOutMoved != nullptr)
            *dataOutMoved = dataInLength;
        return kCCBufferTooSmall;
    }
    unsigned char const zeroIV[kCCBlockSizeAES128] = {};
    CCCryptorStatus const result = runCipher(
        op, static_cast<unsigned char const*>(key), iv != nullptr ? static_cast<unsigned char const*>(iv) : zeroIV,
        static_cast<unsigned char const*>(dataIn), dataInLength, static_cast<unsigned char*>(dataOut));
    if (result == kCCSuccess && dataOutMoved != nullptr)
        *dataOutMoved = dataInLength;
    return result;
}
