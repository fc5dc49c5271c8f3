#pragma once
// A small tmpfs mounted on a folder for one scope (root only), so that a
// test meets a full or read-only file system as a real one behaves: the
// kernel's own ENOSPC and EROFS, not an imitation. Unmounted (lazily) when
// the object goes.
#include <string>

namespace zvtest {

class ScopedTmpfs
{
public:
    // options: tmpfs's ("size=64k", "nr_inodes=1"); readOnly mounts it so.
    ScopedTmpfs(std::string folder, std::string const& options, bool readOnly = false);
    ~ScopedTmpfs();
    ScopedTmpfs(ScopedTmpfs const&) = delete;
    ScopedTmpfs& operator=(ScopedTmpfs const&) = delete;

    // False when it could not be mounted (not root); errno then says why.
    bool mounted() const { return m_mounted; }
    // Fills the free space with one file in the folder.
    void fill() const;

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace zvtest
