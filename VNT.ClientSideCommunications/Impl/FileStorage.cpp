/*
 * Loads and saves one file's text: reading goes through the bounded small-file reader, and saving
 * writes atomically, with an optional callback that applies the access control to the temporary
 * file before it takes the file's name.
 */
#include "FileStorage.h"

#include "FileSystemUtilities.h"
#include "ZVAtomicFile.h"
#include "ZVSmallFile.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace VNT::ClientCommunications {

FileStorage::FileStorage(std::string filePath, bool fileMustExist, std::shared_ptr<FileAccessControl> control)
    : m_path(std::move(filePath)), m_mustExist(fileMustExist), m_accessControl(std::move(control))
{
}

std::string FileStorage::Load()
{
    std::string content;
    if (zvReadSmallFile(m_path, kStoredFileLimit, ZVFileLinks::kFollow, content) == ZVSmallFileRead::kRead)
        return content;
    // Any outcome but a complete read counts as an absent file here.
    if (m_mustExist)
        throw std::runtime_error("Load: Failed to open file '" + m_path + "' for read.");
    return {};
}

void FileStorage::Save(std::string const& content)
{
    FileSystemUtilities::ensurePathExists(m_path);
    std::string controlFailure;
    // The rights are those of the temporary file, so that the file is never
    // visible under its name with other rights than its final ones.
    auto const applyControl = [&](int, std::string const& temporaryPath) {
        try {
            m_accessControl->Apply(temporaryPath);
            return true;
        } catch (std::exception const& error) {
            controlFailure = error.what();
            // Sets errno so the writer sees a permission failure; the saved message is then thrown
            // instead of the errno error.
            errno = EPERM;
            return false;
        }
    };
    bool const saved = m_accessControl ? zvWriteFileAtomically(m_path, content, 0600, applyControl)
                                       : zvWriteFileAtomically(m_path, content, 0600);
    // Checked before saved, so an access control failure is reported with its own message.
    if (!controlFailure.empty())
        throw std::runtime_error(controlFailure);
    if (!saved) {
        // Copied at once, since building the message could change errno.
        int const error = errno;
        throw std::filesystem::filesystem_error("Save: Failed to open file '" + m_path +
                                                    "' for write. errno=" + std::to_string(error),
                                                m_path, std::error_code(error, std::generic_category()));
    }
}

} // namespace VNT::ClientCommunications
