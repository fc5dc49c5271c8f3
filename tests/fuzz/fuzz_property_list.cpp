// A property list from a file or the pipe: read it; what was read must be
// written and read back to an equal value.
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvCFRef const bytes(zvCFAssume, CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
    zvCFRef const value(zvCFAssume, CFPropertyListCreateWithData(nullptr, bytes.get(), kCFPropertyListMutableContainers,
                                                                 nullptr, nullptr));
    if (value.get() == nullptr)
        return 0;
    zvCFRef const written(zvCFAssume,
                          CFPropertyListCreateData(nullptr, value.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (written.get() == nullptr)
        return 0;
    zvCFRef const reread(
        zvCFAssume, CFPropertyListCreateWithData(nullptr, written.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (reread.get() == nullptr || !CFEqual(value.get(), reread.get())) {
        std::fprintf(stderr, "property list changed on its way through the writer\n");
        std::abort();
    }
    return 0;
}
