#pragma once
// Making folders with their missing parents, under the names the callers
// know; the folders are made by ZVFolders.h, each given mode without the
// mask bits exactly (the process umask is left alone).
#include <string>

// Creates path and every missing parent, components separated by any of
// the separator characters, each folder with mode without the mask bits. A
// path whose top component does not exist and has no parent (a relative
// name) gives false. true when path is a folder afterwards because this
// call or an earlier one made it; *error (when given) gets errno of a
// failing mkdir of path itself.
bool zvCreateFolders(std::string const& path, std::string const& separators, unsigned short mode, unsigned short mask,
                     int* error);

// Nothing when path is a folder; otherwise one folder with mode without the
// mask bits, throwing std::runtime_error
// "mkdir failed. path=<path> errno=<n>" when it fails.
void make_dir(std::string const& path, unsigned short mode, unsigned short mask);

// zvCreateFolders with mode 0770 and mask 002. The flag is kept for
// callers and changes nothing.
bool ZVCreatePath_NetWare(char const* path, char const* separators, bool flag);
// With dropLast, a path holding the separator text after its first
// character is cut before the last one (a file path names its folder).
bool ZVCreatePath(char const* path, char const* separator, bool dropLast, bool flag);
bool ZVCreatePath(wchar_t const* path, wchar_t const* separator, bool dropLast, bool flag);
