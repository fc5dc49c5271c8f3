#pragma once
// Owns one CoreFoundation reference of a known type (or none) for a scope,
// and releases it once when destroyed or reset.
// How the reference is taken is said where the owner is made:
//   zvCFRef owner(zvCFAssume, made);     // +1 from a Create or Copy
//                                        // function: taken over as it is;
//   zvCFRef owner(zvCFRetain, borrowed); // lent by a Get function or a
//                                        // caller: retained here.
// The type is deduced from the argument. Move-only: a move hands the one
// reference over and leaves the source empty; there is no copy. release()
// hands the reference out to a caller, who then owns it; out() takes one
// from a function that writes a +1 reference through a pointer. One owner
// belongs to one thread. Untyped values are owned as zvCFRef<CFTypeRef>.
#include "CFBase.h"

struct zvCFAssumeTag
{
};
struct zvCFRetainTag
{
};
inline constexpr zvCFAssumeTag zvCFAssume{};
inline constexpr zvCFRetainTag zvCFRetain{};

template <typename Ref>
class zvCFRef
{
public:
    zvCFRef() = default;
    zvCFRef(zvCFAssumeTag, Ref reference) : m_reference(reference) {}
    zvCFRef(zvCFRetainTag, Ref reference) : m_reference(reference) { CFRetain(reference); }
    ~zvCFRef() { reset(); }
    zvCFRef(zvCFRef&& other) noexcept : m_reference(other.release()) {}
    zvCFRef& operator=(zvCFRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_reference = other.release();
        }
        return *this;
    }
    zvCFRef(zvCFRef const&) = delete;
    zvCFRef& operator=(zvCFRef const&) = delete;

    // The held reference, still owned here.
    Ref get() const { return m_reference; }
    // Hands the reference out (the caller releases it); the owner is empty.
    Ref release()
    {
        Ref const reference = m_reference;
        m_reference = nullptr;
        return reference;
    }
    // Releases the held reference, if any; the owner is empty.
    void reset() { CFRelease(release()); }
    // Empties the owner and gives the place a Create or Copy function writes
    // its +1 reference to (or leaves null); that reference is then owned here.
    Ref* out()
    {
        reset();
        return &m_reference;
    }
    explicit operator bool() const { return m_reference != nullptr; }

private:
    Ref m_reference = nullptr;
};
