#pragma once
// Keys: RSA public and private keys, and AES keys. Immutable; a private or
// AES key's bytes are wiped when its last reference goes.
#include "SecBase.h"

CFTypeID SecKeyGetTypeID();
