/*
 * Mounts a tmpfs at construction and records whether mount returned 0, so the destructor detaches
 * only what it mounted.
 */
#include "ScopedTmpfs.h"

#include "ZVScopedFd.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zvtest {

ScopedTmpfs::ScopedTmpfs(std::string folder, std::string const& options, bool readOnly)
    : m_folder(std::move(folder)),
      m_mounted(::mount("tmpfs", m_folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0)
{
}

ScopedTmpfs::~ScopedTmpfs()
{
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

void ScopedTmpfs::fill() const
{
    ZVScopedFd const file(::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    static char const block[4096] = {};
    // Writes 4096-byte zero blocks until one write returns 0 or -1, as with ENOSPC on a full
    // tmpfs; a failed open skips the loop.
    while (file && ::write(file.get(), block, sizeof block) > 0) {
    }
}

} // namespace zvtest
