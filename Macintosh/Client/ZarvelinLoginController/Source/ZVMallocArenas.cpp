#include "ZVMallocArenas.h"

#include <malloc.h>

namespace {

constexpr int kMallocArenas = 2;

} // namespace

void zvLimitMallocArenas()
{
    // A C library that refuses the setting keeps its own limit: the
    // controller runs as before.
    ::mallopt(M_ARENA_MAX, kMallocArenas);
}
