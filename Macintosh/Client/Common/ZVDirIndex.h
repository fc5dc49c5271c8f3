#pragma once
// Listing one directory: its entries in the directory's own order, "." and
// ".." included, each with its name (UTF-8 decoded to wide text) and
// whether it is a folder. An entry that is a symbolic link is never a
// folder: links are reported, not followed. One thread at a time.
#include <dirent.h>
#include <string>

enum ZVDirIndexResult : int
{
    eDirIndex_NotOpen = 19700,
    eDirIndex_AlreadyOpen = 19701,
    eDirIndex_EmptyPath = 19702,
    eDirIndex_NoMoreEntries = 19703,
    eDirIndex_CannotOpen = 19705,
    eDirIndex_NotFound = 19706, // also: the directory has no entries
};

class ZVDirIndex
{
public:
    ZVDirIndex() = default;
    ~ZVDirIndex(); // closes the directory when open
    ZVDirIndex(ZVDirIndex const&) = delete;
    ZVDirIndex& operator=(ZVDirIndex const&) = delete;

    // Opens the directory named by path (UTF-8 on disk). With followLink
    // false a path whose last component is a symbolic link does not open.
    int zvInitDirIndex(std::wstring const& path, bool followLink = true);
    // From the first entry: the one named exactly name (case-sensitive).
    int zvFindFile(std::wstring const& name, bool& isFolder);
    // The entry after the last one returned; 19703 after the last.
    int zvFindNext(std::wstring& name, bool& isFolder);

protected:
    void close();

private:
    bool isFolder(dirent const& entry) const;

    DIR* m_dir = nullptr;
    bool m_open = false;
};

class ZVFindFile : public ZVDirIndex
{
public:
    int zvInitFindFile(std::wstring const& path, bool followLink = true) { return zvInitDirIndex(path, followLink); }
    int zvFindFile(std::wstring const& name, bool& isFolder) { return ZVDirIndex::zvFindFile(name, isFolder); }
    int zvFindNext(std::wstring& name, bool& isFolder) { return ZVDirIndex::zvFindNext(name, isFolder); }
    // Always true; the listing may be opened again afterwards.
    bool zvCloseFind();
};
