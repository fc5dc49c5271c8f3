#pragma once
// Whole-file reading with a size cap, atomic replacement and folder
// creation, for the bundle's tables and the preference files.
#include "CFBase.h"

#include <string>
#include <vector>

enum class ZVCFReadResult
{
    kRead,
    kMissing,
    kFailed
};

// Reads a regular file without following a symlink at its last component;
// a file larger than maxSize counts as a failure.
ZVCFReadResult zvCFReadFile(std::string const& path, std::size_t maxSize, std::vector<UInt8>& bytes);

// Writes bytes to a new file (O_EXCL, mode 0600) beside path and renames it
// over path, so readers see the old or the new content, never a mixture.
// False on any failure, with no temporary file left behind.
bool zvCFReplaceFile(std::string const& path, std::vector<UInt8> const& bytes);

// Creates the folder and its missing parents, each new one with mode 0700.
bool zvCFMakeFolders(std::string const& path);

// The folder of the running executable ("" when it cannot be told).
std::string zvCFExecutableFolder();
// The file name of the running executable ("" when it cannot be told).
std::string zvCFExecutableName();
