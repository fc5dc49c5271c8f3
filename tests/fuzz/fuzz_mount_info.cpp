// A mount table as /proc/self/mountinfo might read: whatever it holds, the
// mount found for a path is one whose point holds that path.
#include "ZVMounts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    for (std::string const path : {"/", "/opt/zv/Library/Application Support/Zarvelin/ZarvelinOfficePrefs", "/home"}) {
        std::optional<ZVMount> const mount = zvMountHolding(text, path);
        if (!mount)
            continue;
        std::string const& point = mount->point;
        bool const holds = point == "/" || path == point || path.starts_with(point + "/");
        if (point.empty() || point[0] != '/' || !holds)
            std::abort();
    }
    return 0;
}
