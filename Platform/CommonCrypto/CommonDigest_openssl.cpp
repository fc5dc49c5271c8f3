#include "CommonDigest.h"

#include <openssl/sha.h>

// The low-level digest runs without OpenSSL's provider machinery, which
// EVP_Digest would load: a backend hashes one short text per job, and the
// provider's tables would cost it about a quarter of a MiB of resident
// memory. OpenSSL 3 marks these calls deprecated but keeps them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
unsigned char* CC_SHA256(void const* data, CC_LONG len, unsigned char* md)
{
    SHA256_CTX context;
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, data, len) != 1 || SHA256_Final(digest, &context) != 1)
        return nullptr;
    for (std::size_t i = 0; i < sizeof digest; ++i)
        md[i] = digest[i];
    return md;
}
#pragma GCC diagnostic pop
