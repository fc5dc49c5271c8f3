#include "DuvodaLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Duvoda {

ZVScopedFd LogFile::openRegular(std::string const& path, int flags, long* size)
{
    // O_NONBLOCK keeps a planted FIFO from blocking the open; regular files
    // ignore it. O_NOFOLLOW refuses a link that someone put in our place.
    ZVScopedFd file(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (!file)
        return file;
    struct stat st
    {
    };
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return ZVScopedFd();
    }
    if (size != nullptr)
        *size = static_cast<long>(st.st_size);
    return file;
}

} // namespace Duvoda
