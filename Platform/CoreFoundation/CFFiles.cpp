#include "Internal/CFFiles.h"

#include "ZVSmallFile.h"

#include <climits>
#include <string_view>
#include <unistd.h>

namespace {

// What the kernel appends to the link once the program's file is removed
// or replaced while it runs, as a package's purge or upgrade does.
constexpr std::string_view kRemovedMark = " (deleted)";

// The path the program was started from, whatever became of its file since:
// the name gives the application's preferences domain, which must not
// become another, empty one while the program runs.
std::string executablePath()
{
    char path[PATH_MAX];
    ssize_t const length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string link = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    if (link.ends_with(kRemovedMark))
        link.erase(link.size() - kRemovedMark.size());
    return link;
}

} // namespace

ZVCFReadResult zvCFReadFile(std::string const& path, std::size_t maxSize, std::vector<UInt8>& bytes)
{
    bytes.clear();
    switch (zvReadSmallFile(path, maxSize, ZVFileLinks::kRefuse, bytes)) {
    case ZVSmallFileRead::kRead:
        return ZVCFReadResult::kRead;
    case ZVSmallFileRead::kMissing:
        return ZVCFReadResult::kMissing;
    case ZVSmallFileRead::kRefused:
        break;
    }
    bytes.clear();
    return ZVCFReadResult::kFailed;
}

std::string zvCFExecutableFolder()
{
    std::string const path = executablePath();
    std::size_t const slash = path.find_last_of('/');
    return slash != std::string::npos ? path.substr(0, slash) : std::string();
}

std::string zvCFExecutableName()
{
    std::string const path = executablePath();
    std::size_t const slash = path.find_last_of('/');
    return slash != std::string::npos ? path.substr(slash + 1) : path;
}
