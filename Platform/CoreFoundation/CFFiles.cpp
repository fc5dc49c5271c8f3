#include "Internal/CFFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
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

bool writeAll(int descriptor, std::vector<UInt8> const& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t const count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

ZVCFReadResult zvCFReadFile(std::string const& path, std::size_t maxSize, std::vector<UInt8>& bytes)
{
    int const descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno == ENOENT ? ZVCFReadResult::kMissing : ZVCFReadResult::kFailed;
    struct stat status
    {};
    bool fine = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) <= maxSize;
    bytes.clear();
    UInt8 chunk[65536];
    while (fine) {
        ssize_t const count = read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            fine = count == 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + count);
        // The file may grow while it is read.
        fine = bytes.size() <= maxSize;
    }
    close(descriptor);
    return fine ? ZVCFReadResult::kRead : ZVCFReadResult::kFailed;
}

bool zvCFReplaceFile(std::string const& path, std::vector<UInt8> const& bytes)
{
    std::string temporary = path + ".XXXXXX";
    int const descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool const written = writeAll(descriptor, bytes) && fsync(descriptor) == 0;
    bool const closed = close(descriptor) == 0;
    if (written && closed && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool zvCFMakeFolders(std::string const& path)
{
    // One prefix after the other, without recursion: the path may be long.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string const prefix = path.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status
    {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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
