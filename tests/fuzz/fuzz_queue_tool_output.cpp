// What the queue tools print, read by the set-up utility: lpadmin's output
// for the cause of a failure, lpstat -v's line for the queue's device. The
// device must be part of the line, and the cause of the output.
#include "ZVPrinterSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (text.find(zvToolCause(text)) == std::string_view::npos ||
        text.find(zvDeviceOfListing(text)) == std::string_view::npos)
        std::abort();
    return 0;
}
