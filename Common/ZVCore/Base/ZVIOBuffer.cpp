/*
 * Maintains a byte buffer whose length and capacity are tracked separately. SetLength and
 * SetMinSize ask capacityFor for a target capacity, which is only computed, not applied.
 * SetMinSize then allocates new storage, copies the kept bytes and swaps it in only when the
 * capacity differs. A failure therefore leaves the old storage as it was.
 */
#include "ZVIOBuffer.h"

#include "ZVResultCodes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

ZVIOBuffer::ZVIOBuffer(unsigned long initialSize, unsigned long growthStep)
    : m_initialSize(initialSize == 0 ? 1 : initialSize), m_growthStep(std::max(growthStep, m_initialSize))
{
}

int ZVIOBuffer::SetLength(unsigned long length)
{
    unsigned long const oldLength = m_length;
    // Cut first so that a reallocation copies only what survives.
    if (length < m_length)
        m_length = length;
    int const result = SetMinSize(length, true);
    // On failure the length goes back to its old value. The storage is unchanged, because
    // SetMinSize returns before touching it.
    m_length = result == eRC_Success ? length : oldLength;
    return result;
}

int ZVIOBuffer::SetMinSize(unsigned long request, bool keep)
{
    unsigned long const kept = keep ? m_length : 0;
    unsigned long capacity = 0;
    int const result = capacityFor(request, kept, capacity);
    // An unchanged capacity returns here without allocating or copying, and m_length stays as it
    // was.
    if (result != eRC_Success || capacity == m_capacity)
        return result;

    // nothrow new turns an allocation failure into a result code instead of an exception, leaving
    // m_data intact.
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[capacity]);
    if (!bytes)
        return eRC_OutOfMemory;
    if (kept != 0)
        std::memcpy(bytes.get(), m_data.get(), kept);
    m_data = std::move(bytes);
    m_length = kept;
    m_capacity = capacity;
    return eRC_Success;
}

int ZVIOBuffer::capacityFor(unsigned long request, unsigned long kept, unsigned long& capacity) const
{
    // The kept bytes must fit whatever the request; SetLength never asks for
    // less than it keeps, but a direct caller might.
    request = std::max({request, kept, 1UL});
    if (request > m_growthStep) {
        // The capacity is rounded up to whole steps. With a 16 MiB step, a request of 20,000,000
        // needs 2 blocks, which is 33,554,432 bytes.
        unsigned long const blocks = request / m_growthStep + (request % m_growthStep != 0);
        // When the current capacity already has that block count, it is kept, so repeated small
        // changes above the step do not reallocate.
        if (request <= m_capacity && m_capacity / m_growthStep == blocks) {
            capacity = m_capacity;
            return eRC_Success;
        }
        // This checks that blocks * step cannot exceed ULONG_MAX before the multiplication is
        // done.
        if (blocks > ULONG_MAX / m_growthStep)
            return eRC_OutOfMemory;
        capacity = blocks * m_growthStep;
        return eRC_Success;
    }
    if (request > m_capacity) {
        // Doubling starts from the initial size on an empty buffer. With 4096 and a request of
        // 5000, the capacity becomes 8192.
        capacity = m_capacity == 0 ? m_initialSize : m_capacity;
        while (capacity < request) {
            if (capacity > ULONG_MAX / 2)
                return eRC_OutOfMemory;
            capacity *= 2;
        }
        return eRC_Success;
    }
    // Halve while more than twice the request (written so it cannot overflow).
    capacity = m_capacity;
    // From 8192 with a request of 1000, the capacity halves to 4096 and stops there at the initial
    // size.
    while (capacity - request > request && capacity > m_initialSize)
        capacity /= 2;
    return eRC_Success;
}
