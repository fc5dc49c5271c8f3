#include "DuvodaAppendFile.h"

#include "DuvodaLogFile.h"
#include "ZVFdIO.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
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

namespace {

// The whole file, however long it grows.
struct flock wholeFile(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

} // namespace

// The turn is a write lock of the open file description, not of the
// process, so that two descriptors of one process take turns too; only a
// descriptor open for writing can take it. A writer holds it for one line
// or one roll-over. One that stopped while it held the turn (a process
// frozen or stopped by a debugger) must not stall every other program that
// traces into the file, their jobs with them: once its waits have lasted
// kTurnWait in all, a writer's lines go without the turn unless it is free.
// Another process that may write the file (lp, for every trace its backends
// write) could hold the turn for good, and a bound on each wait would cost
// every line a whole one. The total is bounded rather than waits stopped
// after one that ran out: a holder that let go just before each wait ran
// out would still cost every line nearly a whole wait, and the total is no
// harder to keep. Writers that take turns hold the turn for one line or one
// roll-over, so their waits spend little of it over a run.
bool AppendFile::lock()
{
    if (tryLock())
        return true;
    if (!turnHeldByAWriter() || m_turnWaitLeft <= std::chrono::steady_clock::duration::zero())
        return false;
    ++m_turnWaits;
    auto const start = std::chrono::steady_clock::now();
    bool const locked = waitForTurn(start + m_turnWaitLeft);
    m_turnWaitLeft -= std::min(std::chrono::steady_clock::now() - start, m_turnWaitLeft);
    return locked;
}

bool AppendFile::tryLock()
{
    struct flock turn = wholeFile(F_WRLCK);
    return ::fcntl(m_fd.get(), F_OFD_SETLK, &turn) == 0;
}

bool AppendFile::waitForTurn(std::chrono::steady_clock::time_point deadline)
{
    constexpr auto kRetryPause = std::chrono::milliseconds(1);
    for (;;) {
        std::this_thread::sleep_for(kRetryPause);
        if (tryLock())
            return true;
        if (!turnHeldByAWriter() || std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

// Called when the turn could not be taken. Any reader of the file may
// read-lock it, which would keep every writer from the turn for as long as
// the reader likes: only a write lock, another writer's, is worth a wait. A
// lock let go meanwhile is tried again.
bool AppendFile::turnHeldByAWriter() const
{
    if (errno != EAGAIN && errno != EACCES)
        return false;
    struct flock holder = wholeFile(F_WRLCK);
    return ::fcntl(m_fd.get(), F_OFD_GETLK, &holder) == 0 && holder.l_type != F_RDLCK;
}

void AppendFile::unlock()
{
    if (!isOpen())
        return;
    struct flock turn = wholeFile(F_UNLCK);
    ::fcntl(m_fd.get(), F_OFD_SETLK, &turn);
}

} // namespace Duvoda
