#include "DuvodaAppendFile.h"

#include "DuvodaLogFile.h"
#include "ZVFdIO.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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

// A writer holds the turn for one line or one roll-over. One that stopped
// while it held the turn (a process frozen or stopped by a debugger) must
// not stall every other program that traces into the file, their jobs
// with them: past kTurnWait the line goes without its turn.
bool AppendFile::lock()
{
    constexpr auto kTurnWait = std::chrono::seconds(1);
    constexpr auto kRetryPause = std::chrono::milliseconds(1);
    auto const deadline = std::chrono::steady_clock::now() + kTurnWait;
    for (;;) {
        if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kRetryPause);
    }
}

void AppendFile::unlock()
{
    if (isOpen())
        ::flock(m_fd.get(), LOCK_UN);
}

} // namespace Duvoda
