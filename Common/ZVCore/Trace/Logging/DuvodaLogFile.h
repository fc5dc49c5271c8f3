#pragma once
#include <string>

namespace Duvoda {

// File-system helpers of the writer.
class LogFile
{
public:
    // Creates folder and its missing parents (mode 0775 under umask 002; the
    // process umask is changed for the call). True when it is a folder afterwards.
    static bool makeDirTree(std::string const& folder);

    // open(2) with flags (O_CLOEXEC added) without following a symbolic link
    // in the last component, accepting only a regular file: a link, folder,
    // FIFO or device gives -1 (errno set) and the descriptor is not kept.
    // size, when given, receives the file's size after opening.
    static int openRegular(std::string const& path, int flags, long* size = nullptr);
};

} // namespace Duvoda
