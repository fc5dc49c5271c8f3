/*
 * Ownership and conversion helpers shared by the CoreFoundation tests: CFPtr releases a CF
 * reference when it goes out of scope, and the text helpers turn strings, data and descriptions
 * into std::string for EXPECT comparisons.
 */
#pragma once
// Scoped ownership and text helpers for the CoreFoundation tests.
#include "CoreFoundation.h"

#include <memory>
#include <string>
#include <type_traits>

// std::unique_ptr calls its deleter only for a non-null pointer, so CFRelease never receives null.
struct CFReleaser
{
    void operator()(const void* ref) const { CFRelease(ref); }
};

template <class Ref>
using CFPtr = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

inline CFPtr<CFStringRef> makeString(char const* utf8)
{
    return CFPtr<CFStringRef>(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

// The string's UTF-8 text; "<null>" for null, "<unconvertible>" on loss.
inline std::string utf8Of(CFStringRef string)
{
    if (string == nullptr)
        return "<null>";
    // The worst-case UTF-8 size, plus one byte for the terminating NUL.
    CFIndex const size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8))
        return "<unconvertible>";
    // Trims at the first NUL, dropping the unused tail of the worst-case buffer.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

inline std::string bytesOf(CFDataRef data)
{
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

inline std::string describe(CFTypeRef object)
{
    CFPtr<CFStringRef> const text(CFCopyDescription(object));
    return utf8Of(text.get());
}
