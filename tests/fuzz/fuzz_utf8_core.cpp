// The core's UTF-8 decoder on any bytes (given exactly, so a read past the
// NUL shows), which must give only characters, and wide text from the
// input's values that must come back unchanged through the encoder and the
// decoder.
#include "ZVIOBuffer.h"
#include "ZVStringConv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void decode(std::uint8_t const* data, std::size_t size)
{
    std::unique_ptr<char[]> const text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    UTF8ToWChar(text.get(), buffer);
    // Invalid input becomes U+FFFD, never a surrogate or a value beyond
    // U+10FFFF.
    for (wchar_t const* c = reinterpret_cast<wchar_t const*>(buffer.data()); *c != L'\0'; ++c) {
        if ((*c >= 0xD800 && *c <= 0xDFFF) || *c > 0x10FFFF) {
            std::fprintf(stderr, "decoded a value that is no character\n");
            std::abort();
        }
    }
}

constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateCount = 0x800;

// Each three input bytes make one character in 1..0x10FFFF; surrogates are
// no characters (UTF-8 cannot carry them), so they are stepped over.
std::wstring codePoints(std::uint8_t const* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        std::uint32_t value = (data[i] << 16 | data[i + 1] << 8 | data[i + 2]) % (0x10FFFF - kSurrogateCount) + 1;
        if (value >= kSurrogateFirst)
            value += kSurrogateCount;
        text.push_back(static_cast<wchar_t>(value));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    decode(data, size);
    std::wstring const wide = codePoints(data, size);
    if (A2Wstring(W2Astring(wide)) != wide) {
        std::fprintf(stderr, "wide text changed on its way through UTF-8\n");
        std::abort();
    }
    return 0;
}
