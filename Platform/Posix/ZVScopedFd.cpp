/*
 * Implements the descriptor owner's closing and replacement, and pipes and socket pairs whose two
 * ends go straight into owners.
 */
#include "ZVScopedFd.h"

#include <sys/socket.h>
#include <unistd.h>

void ZVScopedFd::reset(int fd)
{
    // A negative value holds nothing to close.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool ZVScopedFd::close()
{
    // Linux frees the descriptor even when close fails: it is never retried.
    return m_fd < 0 || ::close(release()) == 0;
}

bool zvMakePipe(ZVFdPair& ends, int flags)
{
    int fds[2];
    if (::pipe2(fds, flags) != 0)
        return false;
    // On failure the pair is left as it was. On success, descriptors the ends held before are
    // closed by reset.
    ends.first.reset(fds[0]);
    ends.second.reset(fds[1]);
    return true;
}

bool zvMakeSocketPair(ZVFdPair& ends, int domain, int type)
{
    int fds[2];
    if (::socketpair(domain, type, 0, fds) != 0)
        return false;
    ends.first.reset(fds[0]);
    ends.second.reset(fds[1]);
    return true;
}
