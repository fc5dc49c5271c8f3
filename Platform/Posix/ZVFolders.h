#pragma once
// Making folders with an exact mode. The process umask is never changed
// (other threads may be creating files at the same moment): a new folder is
// made by mkdir(2) and then given its mode through a descriptor opened
// without following a link, so the mode is exact whatever the umask is.
#include <string>
#include <string_view>
#include <sys/types.h>

// One folder. true when this call made it; false with errno set (EEXIST when
// something is already there).
bool zvMakeFolder(std::string const& path, mode_t mode);

// path and every missing parent, components split by any of the separator
// characters, each new folder with mode; folders that exist are left as
// they are; a relative path starts in the current folder. An empty path or
// one of PATH_MAX bytes or more gives false. true when path is a folder
// afterwards; false with errno of the step that failed, which
// *targetError (when given) also receives when it was the mkdir of path
// itself.
bool zvMakeFolders(std::string const& path, mode_t mode, std::string_view separators = "/", int* targetError = nullptr);

// true when path names a folder (following links).
bool zvIsFolder(std::string const& path);

// true when path itself (never a link to it) is a folder owned by the
// effective user with mode exactly 0700: a folder that nobody else can
// fill, swap or read, and so fit for a user's private files.
bool zvIsPrivateFolder(std::string const& path);
