#include "DuvodaAppendFile.h"

#include "DuvodaLogFile.h"
#include "ZVFdIO.h"

#include <fcntl.h>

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
