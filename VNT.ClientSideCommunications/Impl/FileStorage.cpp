#include "FileStorage.h"

#include "FileSystemUtilities.h"
#include "ZVAtomicFile.h"
#include "ZVSmallFile.h"

#include <cerrno>
#include <stdexcept>

namespace VNT::ClientCommunications {

FileStorage::FileStorage(std::string filePath, bool fileMustExist, std::shared_ptr<FileAccessControl> control)
    : path(std::move(filePath)), mustExist(fileMustExist), accessControl(std::move(control))
{
}

std::string FileStorage::Load()
{
    std::string content;
    if (zvReadSmallFile(path, kStoredFileLimit, ZVFileLinks::kFollow, content) == ZVSmallFileRead::kRead)
        return content;
    if (mustExist)
        throw std::runtime_error("Load: Failed to open file '" + path + "' for read.");
    return {};
}

void FileStorage::Save(std::string const& content)
{
    FileSystemUtilities::ensurePathExists(path);
    std::string controlFailure;
    // The rights are those of the temporary file, so that the file is never
    // visible under its name with other rights than its final ones.
    auto const applyControl = [&](int, std::string const& temporaryPath) {
        try {
            accessControl->Apply(temporaryPath);
            return true;
        } catch (std::exception const& error) {
            controlFailure = error.what();
            errno = EPERM;
            return false;
        }
    };
    bool const saved = accessControl ? zvWriteFileAtomically(path, content, 0600, applyControl)
                                     : zvWriteFileAtomically(path, content, 0600);
    if (!controlFailure.empty())
        throw std::runtime_error(controlFailure);
    if (!saved)
        throw std::runtime_error("Save: Failed to open file '" + path + "' for write. errno=" + std::to_string(errno));
}

} // namespace VNT::ClientCommunications
