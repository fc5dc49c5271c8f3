#pragma once
// Bytes that arrive at the back and leave at the front, over one growable
// buffer. Taking from the front moves nothing and the buffer never shrinks,
// so a session that passes every record through it pays no copy or
// allocation per record beyond the first.
#include "ZVIOBuffer.h"

class ZVByteQueue
{
public:
    ZVByteQueue(unsigned long initialSize, unsigned long growthStep) : m_buffer(initialSize, growthStep) {}

    unsigned long size() const { return m_end - m_start; }
    // 0, or 3 when the buffer cannot grow (nothing is appended then).
    int append(void const* data, unsigned long count);
    // Moves up to count bytes from the front into out; how many.
    unsigned long take(void* out, unsigned long count);
    void clear() { m_start = m_end = 0; }

private:
    ZVIOBuffer m_buffer;
    unsigned long m_start = 0;
    unsigned long m_end = 0;
};
