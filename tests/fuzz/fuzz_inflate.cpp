// A body as a hostile peer might compress it, inflated whole and in pieces
// whose lengths the input chooses. Output never passes its limits.
#include "ZVInflate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(char const* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

void inflateWhole(std::uint8_t const* data, std::size_t size)
{
    ZVIOBuffer out(4096, 16 * 1024 * 1024);
    ZVInflate inflater;
    int const result = inflater.Inflate(data, size, out);
    if ((result != 0 && result != 1) || out.length() > kZVInflateMaxBodyBytes)
        fail("a whole body broke its limit or its codes");
}

// Each piece's length is the first byte of what is left (0 for the rest).
void inflateInPieces(std::uint8_t const* data, std::size_t size)
{
    ZVIOBuffer out(4096, 16 * 1024 * 1024);
    ZVInflate inflater;
    inflater.InitializeInflate();
    int result = 0;
    while (size > 0 && result == 0) {
        std::size_t piece = data[0] == 0 ? size - 1 : data[0];
        ++data;
        --size;
        piece = piece > size ? size : piece;
        unsigned long const before = out.length();
        result = inflater.ContinueInflate(data, piece, out);
        if (out.length() - before > kZVInflateMaxPieceBytes)
            fail("a piece broke its limit");
        data += piece;
        size -= piece;
    }
    if (result == 0)
        result = inflater.FinishInflate();
    if ((result != 0 && result != 1) || out.length() > kZVInflateMaxBodyBytes)
        fail("a streamed body broke its limit or its codes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    inflateWhole(data, size);
    inflateInPieces(data, size);
    return 0;
}
