#include "CommonDigest.h"

#include <openssl/evp.h>

unsigned char* CC_SHA256(void const* data, CC_LONG len, unsigned char* md)
{
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    if (EVP_Digest(data, len, digest, &length, EVP_sha256(), nullptr) != 1 || length != sizeof digest)
        return nullptr;
    for (std::size_t i = 0; i < sizeof digest; ++i)
        md[i] = digest[i];
    return md;
}
