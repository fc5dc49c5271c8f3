#include "ZVFolders.h"

#include "ZVScopedFd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The path without its last component (trailing separators ignored); a
// component at the very start keeps its separator as the parent ("/").
// Empty when there is no parent.
std::string parentOf(std::string const& path, std::string_view separators)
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

// The folders from path up to (not including) the first that exists, path
// first. A relative path's walk may end at its top component, which is
// made in the current folder.
std::vector<std::string> missingFolders(std::string const& path, std::string_view separators)
{
    std::vector<std::string> missing;
    for (std::string current = path; !current.empty() && !zvIsFolder(current); current = parentOf(current, separators))
        missing.push_back(current);
    return missing;
}

// path itself, not what a link there points to, is a folder of the
// effective user; info receives its status.
bool isOwnFolder(std::string const& path, struct stat& info)
{
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

bool zvIsFolder(std::string const& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool zvIsPrivateFolder(std::string const& path)
{
    struct stat info
    {
    };
    return isOwnFolder(path, info) && (info.st_mode & 07777) == S_IRWXU;
}

bool zvMakeFolder(std::string const& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) != 0)
        return false;
    ZVScopedFd const folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder && ::fchmod(folder.get(), mode) == 0;
}

// Walks up to the first folder that exists, then makes the missing ones on
// the way back down: no recursion, however deep the path. A folder that
// another process makes at the same moment counts as made.
bool zvMakeFolders(std::string const& path, mode_t mode, std::string_view separators, int* targetError)
{
    if (path.empty() || path.size() >= PATH_MAX) {
        errno = path.empty() ? ENOENT : ENAMETOOLONG;
        return false;
    }
    std::vector<std::string> const missing = missingFolders(path, separators);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (zvMakeFolder(*folder, mode) || (errno == EEXIST && zvIsFolder(*folder)))
            continue;
        if (targetError != nullptr && folder + 1 == missing.rend())
            *targetError = errno;
        return false;
    }
    return true;
}
