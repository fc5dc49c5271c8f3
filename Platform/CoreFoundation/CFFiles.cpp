#include "Internal/CFFiles.h"

#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string executablePath()
{
    char path[PATH_MAX];
    ssize_t const length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

ZVCFReadResult zvCFReadFile(std::string const& path, std::size_t maxSize, std::vector<UInt8>& bytes)
{
    ZVScopedFd const file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file)
        return errno == ENOENT ? ZVCFReadResult::kMissing : ZVCFReadResult::kFailed;
    struct stat status
    {
    };
    bytes.clear();
    // The size is checked again while reading: the file may grow.
    bool const fine = fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
                      static_cast<std::size_t>(status.st_size) <= maxSize && zvReadToEnd(file.get(), maxSize, bytes);
    return fine ? ZVCFReadResult::kRead : ZVCFReadResult::kFailed;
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
