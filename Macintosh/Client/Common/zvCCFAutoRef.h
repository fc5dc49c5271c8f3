#pragma once
// Owns one CoreFoundation reference (or none) for a scope: the reference is
// adopted as it is (never retained here) and released when the holder is
// destroyed, released or given another one. Not copyable; one holder
// belongs to one thread.
#include "CFBase.h"

class zvCCFAutoRef
{
public:
    zvCCFAutoRef() = default;
    explicit zvCCFAutoRef(void const* reference) : m_reference(reference) {}
    ~zvCCFAutoRef() { zvRelease(); }
    zvCCFAutoRef(zvCCFAutoRef const&) = delete;
    zvCCFAutoRef& operator=(zvCCFAutoRef const&) = delete;

    // Releases the held reference, if any; the holder then holds nothing.
    void zvRelease();
    // Releases the held reference and adopts this one, unless it is the one
    // already held. Returns the argument.
    void const* zvAdopt(void const* reference);
    // The held reference, still owned by the holder.
    void const* zvGet() const { return m_reference; }

private:
    void const* m_reference = nullptr;
};
