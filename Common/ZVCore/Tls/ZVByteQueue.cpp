#include "Internal/ZVByteQueue.h"

#include "ZVResultCodes.h"

#include <algorithm>
#include <cstring>

int ZVByteQueue::append(void const* data, unsigned long count)
{
    if (count > ~0UL - size())
        return eRC_OutOfMemory;
    if (m_end + count > m_buffer.length() && m_start != 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, size());
        m_end -= m_start;
        m_start = 0;
    }
    if (m_end + count > m_buffer.length())
        if (int const result = m_buffer.SetLength(m_end + count); result != 0)
            return result;
    if (count != 0)
        std::memcpy(m_buffer.data() + m_end, data, count);
    m_end += count;
    return 0;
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
