#include "DuvodaAppendFile.h"

#include "DuvodaLogFile.h"
#include "ZVFdIO.h"

#include <fcntl.h>
#include <unistd.h>

namespace Duvoda {

bool AppendFile::open(std::string const& path, long& size)
{
    close();
    m_fd = LogFile::openRegular(path, O_WRONLY | O_APPEND | O_CREAT, &size);
    return m_fd >= 0;
}

void AppendFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool AppendFile::appendLine(std::string_view data)
{
    // A regular file takes the whole line in one call; zvWriteAll's loop only
    // matters when a signal or a full disk cuts a write short.
    return zvWriteAll(m_fd, data);
}

} // namespace Duvoda
