// A property list from a file or the pipe: read it; what was read must be
// written and read back to an equal value.
#include "CoreFoundation.h"
#include "zvCCFAutoRef.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvCCFAutoRef const bytes(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
    zvCCFAutoRef const value(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(bytes.zvGet()),
                                                          kCFPropertyListMutableContainers, nullptr, nullptr));
    if (value.zvGet() == nullptr)
        return 0;
    zvCCFAutoRef const written(
        CFPropertyListCreateData(nullptr, value.zvGet(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (written.zvGet() == nullptr)
        return 0;
    zvCCFAutoRef const reread(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(written.zvGet()),
                                                           kCFPropertyListImmutable, nullptr, nullptr));
    if (reread.zvGet() == nullptr || !CFEqual(value.zvGet(), reread.zvGet())) {
        std::fprintf(stderr, "property list changed on its way through the writer\n");
        std::abort();
    }
    return 0;
}
