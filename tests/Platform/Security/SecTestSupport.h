/*
 * Gives CoreFoundation objects unique_ptr owners that release them, and copies bytes between
 * std::string and CFData in both directions.
 */
#pragma once
// Owners and byte helpers shared by the Security stand-in's tests.
#include "CFData.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zvtest {

struct CFDeleter
{
    void operator()(void const* object) const
    {
        // The null check keeps CFRelease from ever being handed a null object.
        if (object != nullptr)
            CFRelease(object);
    }
};
// T is the Ref pointer type; its pointee becomes the owned type.
template <class T>
using Owned = std::unique_ptr<std::remove_pointer_t<T>, CFDeleter>;

inline Owned<CFDataRef> dataOf(std::string const& bytes)
{
    // Copies by length, so embedded NUL bytes are kept.
    return Owned<CFDataRef>(
        CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

inline std::string bytesOf(CFDataRef data)
{
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

} // namespace zvtest
