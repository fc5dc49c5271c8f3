#pragma once
// The object behind every CF reference, for stand-ins that define CF types
// of their own (keys, certificates, streams...), so that CFRetain,
// CFRelease, CFEqual, CFHash, CFGetTypeID, CFCopyDescription and "%@" work
// on them as on the built-in types.
//
// A new type derives from ZVCFObject, takes its type id from
// zvCFRegisterTypeID() once (for example in a static data member kType, as
// zvCFCast expects), is made with new (the count starts at 1) and is never
// deleted directly: the last CFRelease deletes it. Objects are made
// immutable unless stated; the mutability flag only guards the mutators.
#include "CFBase.h"

#include <atomic>
#include <string>
#include <string_view>

// A type id no other type has; thread-safe.
CFTypeID zvCFRegisterTypeID();

struct ZVCFObject
{
    constexpr ZVCFObject(CFTypeID type, bool mutableObject, bool constant)
        : typeID(type), isMutable(mutableObject), isConstant(constant), refCount(1)
    {
    }
    ZVCFObject(ZVCFObject const&) = delete;
    ZVCFObject& operator=(ZVCFObject const&) = delete;
    virtual ~ZVCFObject() = default;

    // Called only with an object of the same type id; identity by default.
    virtual bool equals(ZVCFObject const& other) const;
    // Equal objects must hash alike; the address by default.
    virtual CFHashCode hash() const;
    // Appends the description form ("<CFType 0x...>" by default); indent is
    // the nesting level inside collections.
    virtual void describe(std::u16string& out, int indent) const;

    CFTypeID const typeID;
    bool const isMutable;
    // Constants ignore retain and release and are never freed.
    bool const isConstant;
    mutable std::atomic<CFIndex> refCount;
};

// The object when ref is non-null and of type T (T::kType), else null.
template <class T>
T const* zvCFCast(CFTypeRef ref)
{
    auto object = static_cast<ZVCFObject const*>(ref);
    return object != nullptr && object->typeID == T::kType ? static_cast<T const*>(object) : nullptr;
}

// As zvCFCast for a mutating function: an immutable object is reported on
// stderr under the function's name and gives null.
bool zvCFCheckMutable(ZVCFObject const* object, char const* function);
template <class T>
T* zvCFCastMutable(CFTypeRef ref, char const* function)
{
    T const* object = zvCFCast<T>(ref);
    return object != nullptr && zvCFCheckMutable(object, function) ? const_cast<T*>(object) : nullptr;
}

void zvCFAppendASCII(std::u16string& out, std::string_view ascii);
