// The notice of shared-engine keys that every local user can know is read
// by the set-up utility, running as its user: whatever the file holds, the
// read ends, and a notice never stands for keys files that are not there.
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVSharedEngineKeysNotice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Root
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv root{"ZV_ROOT", dir.path().c_str()};
};

std::unique_ptr<Root> root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::make_unique<Root>();
    std::filesystem::create_directories(std::filesystem::path(zvSharedEngineKeysNoticePath()).parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvtest::writeFile(zvSharedEngineKeysNoticePath(), std::string(reinterpret_cast<char const*>(data), size));
    if (zvSharedEngineKeysNoticeStands())
        std::abort();
    return 0;
}
