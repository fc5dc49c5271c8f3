#pragma once
// Texts by key in one folder: the entry of a key is the safe file pair
// folder/<name>-p (and -s), named by computeName. Entries are guarded by
// named reader/writer locks, so threads of one process never read an
// entry while another writes it; other processes see whole files only
// (see SafeFileStorage).
#include "IKeyValueStorage.h"
#include "NamedReadWriteLockCollection.h"

#include <string>

namespace VNT::ClientCommunications {

class DirectoryKeyValueStorage : public IKeyValueStorage
{
public:
    explicit DirectoryKeyValueStorage(std::string folder);

    std::string read(std::string const& key) override;
    // The name must be safe (see FileSystemUtilities::requireSafeName).
    std::string readByEntryName(std::string const& entryName) override;
    void save(std::string const& key, std::string const& value) override;
    void remove(std::string const& key) override;
    void removeByEntryName(std::string const& entryName) override;
    std::set<std::string> getEntriesNames() override;

    // The Base64 SHA-256 of the key with "!" for "/": 44 characters that
    // are safe in a file name.
    static std::string computeName(std::string const& key);

private:
    std::string entryPath(std::string const& entryName) const;

    std::string m_folder;
    NamedReadWriteLockCollection m_locks;
};

} // namespace VNT::ClientCommunications
