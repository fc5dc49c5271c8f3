// The user a backend started as root becomes comes from CUPS's own
// configuration file: whatever it holds, the answer is one word that is
// never empty and never root.
#include "ZVBackendRights.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const user = zvCupsUserOf(std::string_view(reinterpret_cast<char const*>(data), size));
    if (user.empty() || user == "root" || user == "0" || user.find_first_of(" \t\r\n") != std::string::npos)
        std::abort();
    return 0;
}
