#include "ZVOpenSSLStart.h"

#include <openssl/crypto.h>

// OpenSSL runs its configuration step once per process: marking it done
// here makes every later implicit start skip the file. Nor does it tear
// itself down at exit: freeing what the process is about to lose anyway
// only brings the teardown code into memory.
bool zvStartOpenSSLLean()
{
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}
