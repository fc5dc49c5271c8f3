#pragma once
// The core's growable byte buffer. Capacity doubles from the initial size up
// to the growth step, then grows in whole steps; it shrinks by halving when
// asked for much less, never below the initial size. Owned by one thread at
// a time. The data pointer changes whenever the capacity does: fetch data()
// again after every SetLength. Results: 0, or 3 when memory runs out (the
// buffer is then unchanged).
#include <memory>

// What a layer needs to fill any buffer. Not deleted through this interface.
class ZVIOBufferIf
{
public:
    virtual unsigned long length() const = 0;
    virtual unsigned char* data() const = 0;
    virtual int SetLength(unsigned long length) = 0;

protected:
    ~ZVIOBufferIf() = default;
};

class ZVIOBuffer final : public ZVIOBufferIf
{
public:
    // The sizes the core's buffers use unless a cap of their own matters:
    // a page to start with, growth in 16 MiB steps.
    static constexpr unsigned long kDefaultInitialSize = 4096;
    static constexpr unsigned long kDefaultGrowthStep = 0x1000000;

    // An initial size of 0 counts as 1; the step is at least the initial size.
    ZVIOBuffer(unsigned long initialSize, unsigned long growthStep);
    ZVIOBuffer(ZVIOBuffer const&) = delete;
    ZVIOBuffer& operator=(ZVIOBuffer const&) = delete;

    unsigned long length() const override { return m_length; }
    unsigned char* data() const override { return m_data.get(); }
    unsigned long size() const { return m_capacity; }

    // The first min(old length, length) bytes keep their content.
    int SetLength(unsigned long length) override;
    // Sets the capacity for request; keep preserves the current length and
    // its bytes, otherwise the length becomes 0.
    int SetMinSize(unsigned long request, bool keep);

private:
    // 0 with the capacity to hold (the current one when nothing changes),
    // or 3 when that capacity is not representable.
    int capacityFor(unsigned long request, unsigned long kept, unsigned long& capacity) const;

    unsigned long m_initialSize;
    unsigned long m_growthStep;
    unsigned long m_length = 0;
    unsigned long m_capacity = 0;
    std::unique_ptr<unsigned char[]> m_data;
};
