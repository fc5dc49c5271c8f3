#pragma once
// Whole-file reading with a size cap, for the bundle's tables and the
// preference files.
#include "CFBase.h"

#include <string>
#include <vector>

enum class ZVCFReadResult
{
    kRead,
    kMissing,
    kFailed
};

// Reads a regular file without following a symlink at its last component
// (zvReadSmallFile); anything else, or a file larger than maxSize, counts as
// a failure.
ZVCFReadResult zvCFReadFile(std::string const& path, std::size_t maxSize, std::vector<UInt8>& bytes);

// The folder of the running executable ("" when it cannot be told), as it
// was started: the same after its file was removed or replaced.
std::string zvCFExecutableFolder();
// The file name of the running executable ("" when it cannot be told), as
// it was started.
std::string zvCFExecutableName();
