#pragma once
// Whole reading of a small file that anyone able to write its folder could
// have replaced: a FIFO must not block the reader, and a device or a link to
// one must not fill its memory. Such a file is refused, so that the caller
// can treat it as absent.
#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/stat.h>

// The limit for the product's own settings and name lists.
inline constexpr std::size_t kZVSmallFileLimit = 1024 * 1024;

enum class ZVFileLinks
{
    kFollow,
    kRefuse, // a link at the last component is refused
};

enum class ZVSmallFileRead
{
    kRead,
    kMissing, // no such file (errno ENOENT)
    kRefused, // not a regular file, larger than the limit, a refused link, or unreadable (errno set)
};

// Opens path without blocking; the descriptor is kept only for a regular
// file of at most limit bytes. info (when given) gets its status.
ZVSmallFileRead zvOpenSmallFile(std::string const& path, std::size_t limit, ZVFileLinks links, ZVScopedFd& file,
                                struct stat* info = nullptr);

// true for a settings file that only the owner that installs the product
// (root), or a tester running as himself, may have written, and that
// nobody else may change: what such a file says may widen what the
// process trusts. info is the status of the descriptor that was read.
bool zvIsTrustedSettingsFile(struct stat const& info);

// Appends the whole file to bytes (a std::string or a byte vector); a file
// that grows past limit while being read is refused.
template <typename Bytes>
ZVSmallFileRead zvReadSmallFile(std::string const& path, std::size_t limit, ZVFileLinks links, Bytes& bytes,
                                struct stat* info = nullptr)
{
    ZVScopedFd file;
    ZVSmallFileRead const opened = zvOpenSmallFile(path, limit, links, file, info);
    if (opened != ZVSmallFileRead::kRead)
        return opened;
    errno = EFBIG; // stays unless a read fails
    return zvReadToEnd(file.get(), limit, bytes) ? ZVSmallFileRead::kRead : ZVSmallFileRead::kRefused;
}
