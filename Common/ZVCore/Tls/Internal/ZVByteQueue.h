#pragma once
// Bytes that arrive at the back and leave at the front, over one growable
// buffer. Taking from the front moves nothing, the buffer never shrinks and
// grows by doubling, and held bytes move down only after as many were
// taken, so a session that passes a large write through it record by
// record copies each byte a bounded number of times.
#include "ZVIOBuffer.h"

class ZVByteQueue
{
public:
    ZVByteQueue(unsigned long initialSize, unsigned long growthStep) : m_buffer(initialSize, growthStep) {}

    unsigned long size() const { return m_end - m_start; }
    // The most bytes it has held at once since it was made.
    unsigned long highWater() const { return m_highWater; }
    // 0, or 3 when the buffer cannot grow (nothing is appended then).
    int append(void const* data, unsigned long count);
    // Moves up to count bytes from the front into out; how many.
    unsigned long take(void* out, unsigned long count);
    void clear() { m_start = m_end = 0; }

private:
    void compact();

    ZVIOBuffer m_buffer;
    unsigned long m_start = 0;
    unsigned long m_end = 0;
    unsigned long m_highWater = 0;
};
