#pragma once
#include "ZVScopedFd.h"

#include <string>

namespace Duvoda {

// File-system helpers of the writer.
class LogFile
{
public:
    // open(2) with flags (O_CLOEXEC added) without following a symbolic link
    // in the last component, accepting only a regular file: a link, folder,
    // FIFO or device gives no descriptor (errno set).
    // A file it creates is its creator's alone (0600). size, when given,
    // receives the file's size after opening.
    static ZVScopedFd openRegular(std::string const& path, int flags, long* size = nullptr);
};

} // namespace Duvoda
