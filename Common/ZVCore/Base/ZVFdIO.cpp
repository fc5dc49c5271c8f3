/*
 * Loops write(2) until every byte of the view has been taken.
 */
#include "ZVFdIO.h"

#include <cerrno>
#include <unistd.h>

bool zvWriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t const written = ::write(fd, data.data(), data.size());
        // A call cut short by a signal before writing anything is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A short write advances the view. For 10 bytes, a write returning 4 leaves 6 for the next
        // pass.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
