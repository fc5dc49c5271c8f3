// A custom logo is a file the accounting server's configuration names; its
// size is read from the file's first bytes, and anything that is not a
// well-formed header is refused without reading past the bytes given.
#include "NSImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy of exactly the input, so that a read past it is caught.
    std::vector<unsigned char> const bytes(data, data + size);
    NSInteger width = 0;
    NSInteger height = 0;
    if (zvReadPngSize(bytes.data(), bytes.size(), width, height) && (width <= 0 || height <= 0))
        std::abort();
    return 0;
}
