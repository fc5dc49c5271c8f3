/*
 * Wraps a POSIX directory stream. The directory is first opened as a descriptor, so O_NOFOLLOW and
 * O_CLOEXEC can apply, then passed to fdopendir; closedir in close releases both. zvFindFile and
 * zvFindNext share the stream's position: a lookup rewinds, and afterwards the position is just
 * past the match or at the end.
 */
#include "ZVDirIndex.h"

#include "ZVScopedFd.h"
#include "ZVStringConv.h"

#include <fcntl.h>
#include <sys/stat.h>

ZVDirIndex::~ZVDirIndex()
{
    close();
}

int ZVDirIndex::zvInitDirIndex(std::wstring const& path, bool followLink)
{
    if (m_open)
        return eDirIndex_AlreadyOpen;
    if (path.empty())
        return eDirIndex_EmptyPath;
    // O_DIRECTORY makes a non-directory fail at open; O_NOFOLLOW applies only to the last path
    // component.
    int const flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    ZVScopedFd folder(::open(W2Astring(path).c_str(), flags));
    if (!folder)
        return eDirIndex_CannotOpen;
    m_dir = ::fdopendir(folder.get());
    // On failure folder still holds the descriptor and closes it on return.
    if (m_dir == nullptr)
        return eDirIndex_CannotOpen;
    // The listing owns the descriptor now.
    folder.release();
    m_open = true;
    return 0;
}

int ZVDirIndex::zvFindFile(std::wstring const& name, bool& isFolder)
{
    isFolder = false;
    if (!m_open)
        return eDirIndex_NotOpen;
    ::rewinddir(m_dir);
    while (dirent const* entry = ::readdir(m_dir)) {
        if (A2Wstring(entry->d_name) == name) {
            isFolder = this->isFolder(*entry);
            return 0;
        }
    }
    return eDirIndex_NotFound;
}

int ZVDirIndex::zvFindNext(std::wstring& name, bool& isFolder)
{
    if (!m_open)
        return eDirIndex_NotOpen;
    dirent const* entry = ::readdir(m_dir);
    if (entry == nullptr)
        return eDirIndex_NoMoreEntries;
    name = A2Wstring(entry->d_name);
    isFolder = this->isFolder(*entry);
    return 0;
}

void ZVDirIndex::close()
{
    // closedir also closes the descriptor that fdopendir took over.
    if (m_dir != nullptr)
        ::closedir(m_dir);
    m_dir = nullptr;
    m_open = false;
}

// The entry itself, never what a link points to.
bool ZVDirIndex::isFolder(dirent const& entry) const
{
    // DT_LNK gives false. Only file systems that leave the type unknown need fstatat, which is
    // also told not to follow links.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat info
    {
    };
    return ::fstatat(::dirfd(m_dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool ZVFindFile::zvCloseFind()
{
    close();
    return true;
}
