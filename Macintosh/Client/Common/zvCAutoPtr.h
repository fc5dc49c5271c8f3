#pragma once
// Owns one cleared memory block (or none) for a scope, freed when the
// holder is destroyed or given a new block. Not copyable; one holder
// belongs to one thread.
class zvCAutoPtr
{
public:
    zvCAutoPtr() = default;
    ~zvCAutoPtr();
    zvCAutoPtr(zvCAutoPtr const&) = delete;
    zvCAutoPtr& operator=(zvCAutoPtr const&) = delete;

    // Frees the held block and holds a new one of size bytes, all zero;
    // the holder holds nothing when memory runs out.
    void zvAllocate(unsigned long size);
    // The held block (null when none), still owned by the holder.
    char* zvGet() const { return m_block; }

private:
    char* m_block = nullptr;
};
