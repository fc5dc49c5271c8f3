#pragma once
// Owns one CoreFoundation reference (a key, a keychain, data...) and
// releases it when it goes. Move-only.
#include "CFBase.h"

namespace VNTZVCore {

template <class Ref>
class ZVCFOwned
{
public:
    explicit ZVCFOwned(Ref reference = nullptr) : m_reference(reference) {}
    ~ZVCFOwned()
    {
        if (m_reference != nullptr)
            CFRelease(m_reference);
    }
    ZVCFOwned(ZVCFOwned&& other) noexcept : m_reference(other.m_reference) { other.m_reference = nullptr; }
    ZVCFOwned(ZVCFOwned const&) = delete;
    ZVCFOwned& operator=(ZVCFOwned const&) = delete;
    ZVCFOwned& operator=(ZVCFOwned&&) = delete;

    Ref get() const { return m_reference; }
    // For a function that hands out a new reference; only while empty.
    Ref* out() { return &m_reference; }

private:
    Ref m_reference;
};

} // namespace VNTZVCore
