#pragma once
// One file as a stored text. Save replaces the file atomically: the text
// goes to a temporary file of this writer's own next to it (0600 from the
// first byte, never through a link), which gets the access control's
// owner, mode and ACL, is flushed and renamed over the file. Readers and
// other writers, in any process, thus see the old or the new text whole.
// No lock of its own.
#include "FileAccessControl.h"
#include "IStorage.h"

#include <cstddef>
#include <memory>
#include <string>

namespace VNT::ClientCommunications {

// Stored files are settings, credentials and caches; anything larger is
// not one of ours and reads as absent.
inline constexpr std::size_t kStoredFileLimit = 16 * 1024 * 1024;

class FileStorage : public IStorage
{
public:
    FileStorage(std::string path, bool mustExist, std::shared_ptr<FileAccessControl> accessControl = {});

    // A missing, unreadable, non-regular or oversized file: with mustExist
    // "Load: Failed to open file '<path>' for read.", else an empty text.
    std::string Load() override;
    // Makes the missing folders first; any failed step throws and leaves
    // the old file as it was. A failed write (a full disk, a folder without
    // rights) is a std::filesystem::filesystem_error with the path and the
    // errno, so that a program can tell its user which folder to mend.
    void Save(std::string const& content) override;

private:
    std::string m_path;
    bool m_mustExist;
    std::shared_ptr<FileAccessControl> m_accessControl;
};

} // namespace VNT::ClientCommunications
