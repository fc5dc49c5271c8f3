#pragma once
// Our stand-in for the one CommonCrypto call the core makes: a one-shot
// AES-128 cipher in CBC mode without padding. Stateless and safe to call
// from any thread. Input and output may be the very same buffer (the
// cipher works in place) but must not otherwise overlap.
#include <cstddef>
#include <cstdint>

using CCCryptorStatus = std::int32_t;
using CCOperation = std::uint32_t;
using CCAlgorithm = std::uint32_t;
using CCOptions = std::uint32_t;

enum : CCCryptorStatus
{
    kCCSuccess = 0,
    kCCParamError = -4300,     // null or wrongly sized key, null data, bad overlap
    kCCBufferTooSmall = -4301, // *dataOutMoved then tells the size needed
    kCCMemoryFailure = -4302,
    kCCAlignmentError = -4303, // length not a whole number of blocks
    kCCUnimplemented = -4305,  // algorithm, operation or options not offered
};

enum : CCOperation
{
    kCCEncrypt = 0,
    kCCDecrypt = 1
};
enum : CCAlgorithm
{
    kCCAlgorithmAES128 = 0
};
enum : std::size_t
{
    kCCKeySizeAES128 = 16,
    kCCBlockSizeAES128 = 16
};

// options must be 0 (CBC, no padding); a null iv means sixteen zero bytes.
// dataOutMoved, when not null, receives the bytes written (or needed).
CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, void const* key, std::size_t keyLength,
                        void const* iv, void const* dataIn, std::size_t dataInLength, void* dataOut,
                        std::size_t dataOutAvailable, std::size_t* dataOutMoved);
