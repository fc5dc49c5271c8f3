#pragma once
// A memory range holding key material that must be wiped; zero_mem() clears
// it so that the compiler cannot drop the stores, and checks that it did.
#include <cstddef>

namespace VNTZVCore {

struct AssertZeroMem
{
    void* pointer;
    std::size_t length;

    // Nothing for a null pointer or a length of 0; throws
    // std::runtime_error("zero mem failed") when the first byte is not 0
    // afterwards.
    void zero_mem();
};

} // namespace VNTZVCore
