// CFString's UTF-8 path: bytes it accepts must convert back to the same
// bytes, whole and as a C string.
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Prints the reason before aborting, so the crash the fuzzer records says which check failed.
void fail(char const* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

void checkBytes(CFStringRef text, std::uint8_t const* data, std::size_t size)
{
    CFRange const whole = CFRangeMake(0, CFStringGetLength(text));
    CFIndex needed = 0;
    // With no buffer and a length of 0, this call only measures: needed receives the UTF-8 byte
    // count of the whole string.
    CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, &needed);
    // The extra byte keeps the vector non-empty when needed is 0, so data() points at storage even
    // for an empty string.
    std::vector<UInt8> bytes(static_cast<std::size_t>(needed) + 1);
    CFIndex used = 0;
    // Every character must convert, exactly size bytes must come out, and they must equal the
    // input; the comparison is skipped for empty input.
    if (CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false, bytes.data(), needed, &used) != whole.length ||
        used != static_cast<CFIndex>(size) || (size != 0 && std::memcmp(bytes.data(), data, size) != 0))
        fail("UTF-8 bytes changed on their way through CFString");
}

void checkCString(CFStringRef text, std::uint8_t const* data, std::size_t size)
{
    // An interior NUL would end the C string early, so such input cannot round-trip this way.
    if (std::memchr(data, 0, size) != nullptr)
        return;
    // Room for the terminator: 3 input bytes need a buffer of 4, with buffer[3] expected to be
    // NUL.
    std::vector<char> buffer(size + 1);
    if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8) ||
        std::memcmp(buffer.data(), data, size) != 0 || buffer[size] != '\0')
        fail("UTF-8 C string changed on its way through CFString");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvCFRef const owner(
        zvCFAssume, CFStringCreateWithBytes(nullptr, data, static_cast<CFIndex>(size), kCFStringEncodingUTF8, false));
    CFStringRef const text = owner.get();
    // A null string means CFString refused the bytes as UTF-8, and only accepted input is checked.
    if (text == nullptr)
        return 0;
    checkBytes(text, data, size);
    checkCString(text, data, size);
    return 0;
}
