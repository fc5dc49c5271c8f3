#include "ZVCreatePath.h"

#include "ZVFileUtil.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr unsigned short kNetWareMode = 0770;
constexpr unsigned short kNetWareMask = 002;

int makeFolder(std::string const& path, unsigned short mode, unsigned short mask)
{
    mode_t const previous = ::umask(mask);
    int const result = ::mkdir(path.c_str(), mode);
    int const mkdirErrno = errno;
    ::umask(previous);
    errno = mkdirErrno;
    return result;
}

// The path without its last component (trailing separators ignored); a
// component at the very start keeps its separator as the parent ("/").
// Empty when there is no parent.
std::string parentOf(std::string const& path, std::string const& separators)
{
    auto const lastKept = path.find_last_not_of(separators);
    if (lastKept == std::string::npos)
        return {};
    auto const cut = path.find_last_of(separators, lastKept);
    if (cut == std::string::npos)
        return {};
    auto const parentEnd = path.find_last_not_of(separators, cut);
    return parentEnd == std::string::npos ? path.substr(0, 1) : path.substr(0, parentEnd + 1);
}

} // namespace

// Walks up to the first folder that exists, then makes the missing ones on
// the way back down: no recursion, however deep the path.
bool zvCreateFolders(std::string const& path, std::string const& separators, unsigned short mode,
                     unsigned short mask, int* error)
{
    if (path.size() >= PATH_MAX)
        return false;
    std::vector<std::string> missing;
    for (std::string current = path; !dir_exists(current); current = parentOf(current, separators)) {
        if (current.empty())
            return false;
        missing.push_back(current);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (makeFolder(*folder, mode, mask) != 0 && !dir_exists(*folder)) {
            if (error != nullptr && folder + 1 == missing.rend())
                *error = errno;
            return false;
        }
    }
    return true;
}

void make_dir(std::string const& path, unsigned short mode, unsigned short mask)
{
    if (dir_exists(path))
        return;
    if (makeFolder(path, mode, mask) != 0)
        throw std::runtime_error("mkdir failed. path=" + path + " errno=" + std::to_string(errno));
}

bool ZVCreatePath_NetWare(char const* path, char const* separators, bool)
{
    if (path == nullptr || separators == nullptr)
        return false;
    return zvCreateFolders(path, separators, kNetWareMode, kNetWareMask, nullptr);
}

bool ZVCreatePath(char const* path, char const* separator, bool dropLast, bool flag)
{
    if (path == nullptr || separator == nullptr)
        return false;
    std::string folder(path);
    auto const last = folder.rfind(separator);
    if (dropLast && *separator != '\0' && last != std::string::npos && last > 0)
        folder.erase(last);
    return ZVCreatePath_NetWare(folder.c_str(), separator, flag);
}

bool ZVCreatePath(wchar_t const* path, wchar_t const* separator, bool dropLast, bool flag)
{
    if (path == nullptr || separator == nullptr)
        return false;
    return ZVCreatePath(W2Astring(path).c_str(), W2Astring(separator).c_str(), dropLast, flag);
}
