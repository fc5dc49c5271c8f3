#include "ZVOpenSSLStart.h"

#include <openssl/crypto.h>

// OpenSSL runs its configuration step once per process: marking it done
// here makes every later implicit start skip the file.
bool zvStartOpenSSLLean()
{
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}
