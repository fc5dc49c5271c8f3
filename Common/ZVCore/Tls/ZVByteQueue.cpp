#include "Internal/ZVByteQueue.h"

#include "ZVResultCodes.h"

#include <algorithm>
#include <cstring>

int ZVByteQueue::append(void const* data, unsigned long count)
{
    if (count > ~0UL - size())
        return eRC_OutOfMemory;
    // Moving the held bytes down only once at least as many have been taken
    // keeps every byte's moves bounded, whatever the sizes of the appends
    // and takes; otherwise the buffer grows by doubling.
    if (m_end + count > m_buffer.length() && m_start >= size())
        compact();
    if (m_end + count > m_buffer.length()) {
        unsigned long const doubled = m_buffer.length() <= ~0UL / 2 ? 2 * m_buffer.length() : ~0UL;
        if (int const result = m_buffer.SetLength(std::max(m_end + count, doubled)); result != 0)
            return result;
    }
    if (count != 0)
        std::memcpy(m_buffer.data() + m_end, data, count);
    m_end += count;
    m_highWater = std::max(m_highWater, size());
    return 0;
}

void ZVByteQueue::compact()
{
    if (size() != 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, size());
    m_end -= m_start;
    m_start = 0;
}

unsigned long ZVByteQueue::take(void* out, unsigned long count)
{
    count = std::min(count, size());
    if (count != 0)
        std::memcpy(out, m_buffer.data() + m_start, count);
    m_start += count;
    if (m_start == m_end)
        clear();
    return count;
}
