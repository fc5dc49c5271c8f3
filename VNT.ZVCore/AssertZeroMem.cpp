#include "AssertZeroMem.h"

#include <cstring>
#include <stdexcept>

namespace VNTZVCore {

namespace {

// Called through a volatile pointer, so the compiler cannot know it is
// memset and drop a store to memory that is freed next.
void* (*volatile const opaqueMemset)(void*, int, std::size_t) = std::memset;

} // namespace

void AssertZeroMem::zero_mem()
{
    if (pointer == nullptr || length == 0)
        return;
    auto const first = static_cast<unsigned char volatile*>(pointer);
    *first = '$';
    opaqueMemset(pointer, 0, length);
    if (*first != 0)
        throw std::runtime_error("zero mem failed");
}

} // namespace VNTZVCore
