#pragma once
#include <new>

// Owner of one array allocated with array new; null when empty.
template <typename T>
class zv_auto_array
{
public:
    zv_auto_array() = default;
    ~zv_auto_array() { delete[] m_array; }
    zv_auto_array(zv_auto_array const&) = delete;
    zv_auto_array& operator=(zv_auto_array const&) = delete;

    // Frees the held array, then holds and returns a new one of n elements:
    // null for 0 or when memory runs out.
    T* zvAllocate(unsigned long n)
    {
        delete[] m_array;
        m_array = n != 0 ? new (std::nothrow) T[n] : nullptr;
        return m_array;
    }
    T* get() const { return m_array; }

private:
    T* m_array = nullptr;
};
