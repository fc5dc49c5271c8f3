/*
 * Maps each name to prefix + name + suffix and hands out, removes or renames those files; every
 * path goes through the name check before it is used.
 */
#include "NamedFileStorage.h"

#include "FileStorage.h"
#include "FileSystemUtilities.h"

#include <cstdio>

namespace VNT::ClientCommunications {

NamedFileStorage::NamedFileStorage(std::string pathPrefix, std::string pathSuffix, bool filesMustExist,
                                   std::shared_ptr<FileAccessControl> control)
    : m_prefix(std::move(pathPrefix)), m_suffix(std::move(pathSuffix)), m_mustExist(filesMustExist),
      m_accessControl(std::move(control))
{
}

std::string NamedFileStorage::fullPath(std::string const& name) const
{
    FileSystemUtilities::requireSafeName(name, "storage");
    return m_prefix + name + m_suffix;
}

std::unique_ptr<IStorage> NamedFileStorage::Get(std::string const& name)
{
    // A new FileStorage per call; nothing is kept open or cached here.
    return std::make_unique<FileStorage>(fullPath(name), m_mustExist, m_accessControl);
}

void NamedFileStorage::Delete(std::string const& name)
{
    // The result of std::remove is not examined, so deleting an absent name returns normally.
    std::remove(fullPath(name).c_str());
}

void NamedFileStorage::Rename(std::string const& from, std::string const& to)
{
    std::rename(fullPath(from).c_str(), fullPath(to).c_str());
}

} // namespace VNT::ClientCommunications
