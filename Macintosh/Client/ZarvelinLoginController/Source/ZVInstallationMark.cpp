#include "ZVInstallationMark.h"

#include "ZVPathRoot.h"
#include "ZVProtocolKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

ZVInstallationMark::ZVInstallationMark(std::vector<std::string> const& paths)
{
    for (std::string const& path : paths)
        m_noted.push_back(noteOf(path));
}

bool ZVInstallationMark::Replaced() const
{
    for (Noted const& noted : m_noted)
        if (!(noteOf(noted.path) == noted))
            return true;
    return false;
}

// A removed and re-made file or folder is another file, whatever its
// content: the keys copied back are the same bytes in a new file.
ZVInstallationMark::Noted ZVInstallationMark::noteOf(std::string const& path)
{
    Noted noted{path};
    struct statx status = {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0)
        return noted;
    noted.present = true;
    noted.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    noted.inode = status.stx_ino;
    if ((status.stx_mask & STATX_BTIME) != 0) {
        noted.bornSeconds = status.stx_btime.tv_sec;
        noted.bornNanoseconds = status.stx_btime.tv_nsec;
    }
    return noted;
}

std::vector<std::string> zvInstallationPaths()
{
    return {zvRootedPath("/Library/Application Support/Zarvelin"), zvProtocolKeysPath()};
}
