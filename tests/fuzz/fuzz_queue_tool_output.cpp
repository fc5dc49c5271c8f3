// What the queue tools print, read by the set-up utility: lpadmin's output
// for the cause of a failure, lpstat -v's line for the queue's device,
// lpstat -e's destinations. The device must be part of the line, the cause
// of the output, and each destination a whole line of the listing, named
// once.
#include "ZVPrinterSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (text.find(zvToolCause(text)) == std::string_view::npos ||
        text.find(zvDeviceOfListing(text)) == std::string_view::npos)
        std::abort();
    std::vector<std::string> const names = zvDestinationsOfListing(text);
    std::set<std::string> const once(names.begin(), names.end());
    if (once.size() != names.size())
        std::abort();
    std::string const lines = "\n" + std::string(text) + "\n";
    for (std::string const& name : names)
        if (name.empty() || lines.find("\n" + name + "\n") == std::string::npos)
            std::abort();
    return 0;
}
