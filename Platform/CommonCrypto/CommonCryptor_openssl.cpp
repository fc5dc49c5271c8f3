// AES-128-CBC on OpenSSL's block functions rather than its EVP layer: an
// EVP cipher, even one, makes OpenSSL start its provider and build the
// methods of every cipher it has, which puts more than a megabyte of the
// library into memory; a backend that enciphers one short token a second
// needs none of it. The block functions are OpenSSL's table-based AES, not
// the AES-NI path: the keys here are the protocol's fixed keys and a
// logon's session key, which enciphers one short block, too little for a
// timing attack to learn from.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "CommonCryptor.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>

#include <cstring>

namespace {

bool overlapsApartFromInPlace(void const* in, void* out, std::size_t length)
{
    auto const a = reinterpret_cast<std::uintptr_t>(in);
    auto const b = reinterpret_cast<std::uintptr_t>(out);
    return a != b && a < b + length && b < a + length;
}

CCCryptorStatus checkArguments(CCOperation op, CCAlgorithm alg, CCOptions options, void const* key,
                               std::size_t keyLength, void const* dataIn, std::size_t dataInLength, void* dataOut)
{
    if ((op != kCCEncrypt && op != kCCDecrypt) || alg != kCCAlgorithmAES128 || options != 0)
        return kCCUnimplemented;
    if (key == nullptr || keyLength != kCCKeySizeAES128)
        return kCCParamError;
    if (dataInLength == 0)
        return kCCSuccess;
    if (dataIn == nullptr || dataOut == nullptr || overlapsApartFromInPlace(dataIn, dataOut, dataInLength))
        return kCCParamError;
    if (dataInLength % kCCBlockSizeAES128 != 0)
        return kCCAlignmentError;
    return kCCSuccess;
}

CCCryptorStatus runCipher(CCOperation op, unsigned char const* key, unsigned char const* iv, unsigned char const* in,
                          std::size_t length, unsigned char* out)
{
    bool const encrypting = op == kCCEncrypt;
    AES_KEY schedule;
    int const made = encrypting ? AES_set_encrypt_key(key, 128, &schedule) : AES_set_decrypt_key(key, 128, &schedule);
    if (made != 0)
        return kCCUnimplemented;
    // The chain is updated in place: the caller's IV stays as it was.
    unsigned char chain[kCCBlockSizeAES128];
    std::memcpy(chain, iv, sizeof chain);
    AES_cbc_encrypt(in, out, length, &schedule, chain, encrypting ? AES_ENCRYPT : AES_DECRYPT);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    return kCCSuccess;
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
