#include "SafeFileStorage.h"

#include <exception>

namespace VNT::ClientCommunications {

namespace {

char const* const kPrimary = "-p";
char const* const kSecondary = "-s";

} // namespace

SafeFileStorage::SafeFileStorage(std::string const& path, bool entryMustExist)
    : m_mustExist(entryMustExist), m_files(path, "", true)
{
}

void SafeFileStorage::Save(std::string const& content)
{
    m_files.Get(kPrimary)->Save(content);
    m_files.Delete(kSecondary);
}

std::string SafeFileStorage::Load()
{
    try {
        return m_files.Get(kPrimary)->Load();
    } catch (std::exception const&) {
        // Ignored: a primary copy that cannot be read falls back to the
        // secondary one below.
    }
    try {
        std::string content = m_files.Get(kSecondary)->Load();
        // rename replaces "-p" in one step should another writer have made
        // one meanwhile; removing it first would leave a moment with none.
        m_files.Rename(kSecondary, kPrimary);
        return content;
    } catch (std::exception const&) {
        if (m_mustExist)
            throw;
    }
    return {};
}

} // namespace VNT::ClientCommunications
