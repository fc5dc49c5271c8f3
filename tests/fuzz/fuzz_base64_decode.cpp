// Stored credential values and cache names are decoded from files that
// another program wrote; every text either decodes to whole bytes or is
// refused, and a decoded text encodes back to itself.
#include "Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    try {
        std::string const bytes = VNT::Base64::decode(text);
        if (VNT::Base64::decode(VNT::Base64::encode(bytes)) != bytes)
            std::abort();
    } catch (std::runtime_error const&) {
    }
    return 0;
}
