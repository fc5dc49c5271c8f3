/*
 * Treats a ZVIOBuffer's length as bytes queued at its front. Taking and dropping move the
 * remaining bytes down, and appending grows the length and copies the new bytes after the held
 * ones.
 */
#include "Internal/ZVBufferFront.h"

#include "ZVResultCodes.h"

#include <algorithm>
#include <cstring>

unsigned long zvTakeFront(ZVIOBuffer& buffer, void* out, unsigned long size)
{
    // At most the held bytes are taken, and a zero count copies nothing.
    unsigned long const count = std::min(size, buffer.length());
    if (count != 0)
        std::memcpy(out, buffer.data(), count);
    zvDropFront(buffer, count);
    return count;
}

void zvDropFront(ZVIOBuffer& buffer, unsigned long count)
{
    unsigned long const kept = buffer.length() - std::min(count, buffer.length());
    if (kept != 0)
        std::memmove(buffer.data(), buffer.data() + (buffer.length() - kept), kept);
    buffer.SetLength(kept);
}

int zvAppend(ZVIOBuffer& buffer, void const* data, unsigned long size)
{
    unsigned long const start = buffer.length();
    // A size whose sum with the length would wrap past the largest unsigned long is refused before
    // SetLength sees it.
    if (size > ~0UL - start)
        return eRC_OutOfMemory;
    int const result = buffer.SetLength(start + size);
    // The bytes are copied only when SetLength succeeded, into the space past the old length.
    if (result == 0 && size != 0)
        std::memcpy(buffer.data() + start, data, size);
    return result;
}
