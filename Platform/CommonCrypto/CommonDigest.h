#pragma once
// Our stand-in for CommonCrypto's one-shot SHA-256. Stateless and safe to
// call from any thread.
#include <cstddef>
#include <cstdint>

using CC_LONG = std::uint32_t;

enum : std::size_t
{
    CC_SHA256_DIGEST_LENGTH = 32
};

// The digest of len bytes at data goes to md (CC_SHA256_DIGEST_LENGTH
// bytes); returns md, or null when the digest is not available in this
// process (md is then untouched).
unsigned char* CC_SHA256(void const* data, CC_LONG len, unsigned char* md);
