#include "DuvodaLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Duvoda {

namespace {

bool makeOneFolder(std::string const& folder)
{
    // Trace folders are shared by the programs of the group, hence 002.
    mode_t const previous = ::umask(002);
    int const rc = ::mkdir(folder.c_str(), 0775);
    int const savedErrno = errno;
    ::umask(previous);
    errno = savedErrno;
    return rc == 0;
}

bool isFolder(std::string const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool LogFile::makeDirTree(std::string const& folder)
{
    if (makeOneFolder(folder))
        return true;
    if (errno == EEXIST)
        return isFolder(folder);
    if (errno != ENOENT)
        return false;
    std::string::size_type const cut = folder.rfind('/');
    if (cut == std::string::npos || !makeDirTree(folder.substr(0, cut)))
        return false;
    return makeOneFolder(folder) || (errno == EEXIST && isFolder(folder));
}

int LogFile::openRegular(std::string const& path, int flags, long* size)
{
    // O_NONBLOCK keeps a planted FIFO from blocking the open; regular files
    // ignore it. O_NOFOLLOW refuses a link that someone put in our place.
    int const fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size != nullptr)
        *size = static_cast<long>(st.st_size);
    return fd;
}

} // namespace Duvoda
