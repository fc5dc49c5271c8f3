#pragma once
// Folders of the client library's stored files. Folders made here are
// 0755 whatever the umask: no other user may plant or replace a file in
// them. Failures throw std::runtime_error; a folder that cannot be made
// for a reason of the file system (no space, no rights, read-only) throws
// std::filesystem::filesystem_error with its path and errno.
#include <functional>
#include <string>

namespace VNT::FileSystemUtilities {

// Makes every missing folder of the part before the last "/"; a path
// without "/" does nothing, one ending in "/" makes itself.
void ensurePathExists(std::string const& path);

// The folder (its missing parents as above) made or kept 0700 and owned by
// the effective user: for files that only that user may list or read.
// Throws when it is a link, not a folder, or another user's.
void ensurePrivateFolder(std::string const& folder);

// Makes the folder when missing, then calls back with the name of each
// regular file in it, in directory order; a reading error ends the walk.
void forEachFileInFolder(std::string const& folder, std::function<void(std::string const&)> const& callback);

// Throws std::runtime_error naming the kind of name when the name could
// step out of its folder: empty, or holding "/", ".." or NUL.
void requireSafeName(std::string const& name, char const* kind);

} // namespace VNT::FileSystemUtilities
