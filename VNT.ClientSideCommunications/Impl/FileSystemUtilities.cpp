/*
 * Path helpers for stored files: making parent folders, making a private folder owned by this
 * user, listing a folder's regular files and refusing names that could leave a folder. Failures
 * throw std::runtime_error or std::filesystem::filesystem_error carrying errno.
 */
#include "FileSystemUtilities.h"

#include "ZVFolders.h"
#include "ZVScopedFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace VNT::FileSystemUtilities {

namespace {

constexpr mode_t kFolderMode = 0755;

void makeDirTree(std::string const& path)
{
    if (zvMakeFolders(path, kFolderMode))
        return;
    int const error = errno;
    std::string const prefix = "Failed to create directory '" + path + "'";
    // EEXIST or ENOTDIR means some part of the path is a file, which gets its own message.
    if (error == EEXIST || error == ENOTDIR)
        throw std::runtime_error(prefix + " because the path exists already and is not a directory.");
    throw std::filesystem::filesystem_error(prefix + " due to error" + std::to_string(error), path,
                                            std::error_code(error, std::generic_category()));
}

struct DirectoryCloser
{
    void operator()(DIR* directory) const { ::closedir(directory); }
};

bool isRegularFile(DIR* directory, dirent const& entry)
{
    // When the file system leaves d_type unknown, fstatat is asked without following links, so a
    // link to a file is not listed.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat info
    {
    };
    return ::fstatat(::dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void ensurePathExists(std::string const& path)
{
    // Makes only the folders before the last '/': "a/b/c" makes "a/b", while "c" or "/c" makes
    // nothing.
    auto const cut = path.rfind('/');
    if (cut != std::string::npos && cut > 0)
        makeDirTree(path.substr(0, cut));
}

void ensurePrivateFolder(std::string const& folder)
{
    ensurePathExists(folder);
    zvMakeFolder(folder, 0700);
    ZVScopedFd const opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    // Opening without following links and checking the owner refuse a folder that is a link or
    // belongs to another user before its mode is narrowed.
    if (!opened || ::fstat(opened.get(), &info) != 0 || info.st_uid != ::geteuid() || ::fchmod(opened.get(), 0700) != 0)
        throw std::runtime_error("Failed to make directory '" + folder + "' private due to error " +
                                 std::to_string(errno));
}

void forEachFileInFolder(std::string const& folder, std::function<void(std::string const&)> const& callback)
{
    // The trailing '/' makes ensurePathExists create the folder itself.
    ensurePathExists(folder + "/");
    std::unique_ptr<DIR, DirectoryCloser> const directory(::opendir(folder.c_str()));
    if (!directory)
        throw std::runtime_error("failed to open directory '" + folder + "' due to error " + std::to_string(errno));
    while (dirent const* entry = ::readdir(directory.get())) {
        if (isRegularFile(directory.get(), *entry))
            callback(entry->d_name);
    }
}

void requireSafeName(std::string const& name, char const* kind)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw std::runtime_error(std::string("Refused ") + kind + " name: empty, or holding '/', '..' or NUL.");
}

} // namespace VNT::FileSystemUtilities
