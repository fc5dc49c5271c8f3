#include "DuvodaAppendFile.h"

#include "DuvodaLogFile.h"
#include "ZVFdIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Duvoda {

bool AppendFile::open(std::string const& path, long& size)
{
    close();
    m_fd = LogFile::openRegular(path, O_WRONLY | O_APPEND | O_CREAT, &size);
    return m_fd.valid();
}

bool AppendFile::appendLine(std::string_view data)
{
    // A regular file takes the whole line in one call; zvWriteAll's loop only
    // matters when a signal or a full disk cuts a write short.
    return zvWriteAll(m_fd.get(), data);
}

} // namespace Duvoda

namespace Duvoda {

long AppendFile::size() const
{
    struct stat st = {};
    return ::fstat(m_fd.get(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool AppendFile::isAt(std::string const& path) const
{
    struct stat open = {};
    struct stat named = {};
    return ::fstat(m_fd.get(), &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool AppendFile::truncate()
{
    return ::ftruncate(m_fd.get(), 0) == 0;
}

bool AppendFile::lock()
{
    // A signal the process handles (a job's cancel) ends the wait early; the
    // line still waits for its turn.
    for (;;) {
        if (::flock(m_fd.get(), LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void AppendFile::unlock()
{
    if (isOpen())
        ::flock(m_fd.get(), LOCK_UN);
}

} // namespace Duvoda
