/*
 * Stores each key's value in one folder, in a file named by the Base64 SHA-256 of the key. Reads
 * and writes go through the safe file storage under a per-name read or write lock. An entry may
 * lie on disk as name-p and name-s. Removal deletes both, and listing strips the suffixes so each
 * entry is named once.
 */
#include "DirectoryKeyValueStorage.h"

#include "FileSystemUtilities.h"
#include "HashProvider.h"
#include "SafeFileStorage.h"

#include <algorithm>
#include <cstdio>

namespace VNT::ClientCommunications {

namespace {

std::string trimSuffix(std::string const& fileName)
{
    // For example, 'abc-p' and 'abc-s' both give 'abc', and the set keeps it once. A name with
    // neither suffix is returned whole.
    auto cut = fileName.rfind("-p");
    if (cut == std::string::npos)
        cut = fileName.rfind("-s");
    return cut == std::string::npos ? fileName : fileName.substr(0, cut);
}

} // namespace

DirectoryKeyValueStorage::DirectoryKeyValueStorage(std::string storageFolder) : m_folder(std::move(storageFolder)) {}

std::string DirectoryKeyValueStorage::computeName(std::string const& key)
{
    std::string name = HashProvider::getSHA256HashBase64Encoded(key);
    // Base64 may contain '/', which would be read as a folder, so '!' takes its place to keep the
    // name a single file name.
    std::replace(name.begin(), name.end(), '/', '!');
    return name;
}

std::string DirectoryKeyValueStorage::entryPath(std::string const& entryName) const
{
    // Checked on every path, including names passed straight to the ByEntryName methods.
    FileSystemUtilities::requireSafeName(entryName, "cache entry");
    return m_folder + "/" + entryName;
}

std::string DirectoryKeyValueStorage::read(std::string const& key)
{
    return readByEntryName(computeName(key));
}

std::string DirectoryKeyValueStorage::readByEntryName(std::string const& entryName)
{
    std::string const path = entryPath(entryName);
    NamedReadLock const lock(m_locks, entryName);
    return SafeFileStorage(path, false).Load();
}

void DirectoryKeyValueStorage::save(std::string const& key, std::string const& value)
{
    std::string const name = computeName(key);
    std::string const path = entryPath(name);
    NamedWriteLock const lock(m_locks, name);
    SafeFileStorage(path, false).Save(value);
}

void DirectoryKeyValueStorage::remove(std::string const& key)
{
    removeByEntryName(computeName(key));
}

void DirectoryKeyValueStorage::removeByEntryName(std::string const& entryName)
{
    std::string const path = entryPath(entryName);
    NamedWriteLock const lock(m_locks, entryName);
    // The result of std::remove is ignored, so a file that is missing is no error.
    std::remove((path + "-p").c_str());
    std::remove((path + "-s").c_str());
}

std::set<std::string> DirectoryKeyValueStorage::getEntriesNames()
{
    std::set<std::string> names;
    FileSystemUtilities::forEachFileInFolder(m_folder,
                                             [&](std::string const& fileName) { names.insert(trimSuffix(fileName)); });
    return names;
}

} // namespace VNT::ClientCommunications
