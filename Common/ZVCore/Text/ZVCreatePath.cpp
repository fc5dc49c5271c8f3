/*
 * Creates chains of folders with a mode cut down by a mask. zvCreateFolders refuses a relative
 * path whose first component is not already a folder, then passes the work to zvMakeFolders.
 * ZVCreatePath can drop the last component first and then goes through ZVCreatePath_NetWare with
 * fixed mode and mask. make_dir makes a single folder and throws on failure.
 */
#include "ZVCreatePath.h"

#include "ZVFolders.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <stdexcept>

namespace {

// Mode 0770 with mask 002 gives 0770 & ~002 = 0770.
constexpr unsigned short kNetWareMode = 0770;
constexpr unsigned short kNetWareMask = 002;

// A relative path is only taken when its top component is a folder:
// these callers never make folders in the current one.
bool topIsMissing(std::string const& path, std::string const& separators)
{
    auto const top = path.find_first_of(separators);
    // Position 0 means an absolute path, which is always taken. npos means a single component, and
    // substr then checks the whole path.
    return top != 0 && !zvIsFolder(path.substr(0, top));
}

} // namespace

bool zvCreateFolders(std::string const& path, std::string const& separators, unsigned short mode, unsigned short mask,
                     int* error)
{
    if (topIsMissing(path, separators))
        return false;
    return zvMakeFolders(path, static_cast<mode_t>(mode & ~mask), separators, error);
}

void make_dir(std::string const& path, unsigned short mode, unsigned short mask)
{
    if (zvIsFolder(path))
        return;
    if (!zvMakeFolder(path, static_cast<mode_t>(mode & ~mask)))
        throw std::runtime_error("mkdir failed. path=" + path + " errno=" + std::to_string(errno));
}

// The third argument is ignored.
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
    // With "/", "a/b/file.txt" becomes "a/b"; last > 0 keeps "/file" whole.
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
