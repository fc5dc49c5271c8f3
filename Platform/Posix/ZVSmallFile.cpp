/*
 * Opens a small file without blocking and checks what the opened descriptor is, using fstat rather
 * than the path, so the checks apply to the file that will be read. zvIsTrustedSettingsFile judges
 * such a status by its owner and its group and other write bits.
 */
#include "ZVSmallFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

ZVSmallFileRead refuse(int error)
{
    // errno tells callers why a file that opened was still refused.
    errno = error;
    return ZVSmallFileRead::kRefused;
}

} // namespace

ZVSmallFileRead zvOpenSmallFile(std::string const& path, std::size_t limit, ZVFileLinks links, ZVScopedFd& file,
                                struct stat* info)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int const flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == ZVFileLinks::kRefuse ? O_NOFOLLOW : 0);
    ZVScopedFd opened(::open(path.c_str(), flags));
    // Only ENOENT means missing. A link refused by O_NOFOLLOW (ELOOP) or a denied open counts as
    // refused.
    if (!opened)
        return errno == ENOENT ? ZVSmallFileRead::kMissing : ZVSmallFileRead::kRefused;
    struct stat status
    {
    };
    if (::fstat(opened.get(), &status) != 0)
        return ZVSmallFileRead::kRefused;
    // info is filled even when the file is refused below.
    if (info != nullptr)
        *info = status;
    if (!S_ISREG(status.st_mode))
        return refuse(EINVAL);
    // With the 1 MiB settings limit, a file of 1048577 bytes is refused with EFBIG.
    if (static_cast<std::size_t>(status.st_size) > limit)
        return refuse(EFBIG);
    // file changes only on success.
    file = std::move(opened);
    return ZVSmallFileRead::kRead;
}

bool zvIsTrustedSettingsFile(struct stat const& info)
{
    uid_t const self = ::geteuid();
    // A root-owned file always passes the owner test. A file owned by the effective user passes
    // only when that user is not root, so as root a file owned by uid 1000 fails.
    bool const ownerTrusted = info.st_uid == 0 || (self != 0 && info.st_uid == self);
    return ownerTrusted && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
