/*
 * Builds the default security root, common config path and cache folder, and keeps the cache
 * folder following the root and names only while it still equals what they would give.
 */
#include "LibraryParameters.h"

namespace VNT::ClientCommunications {

namespace {
constexpr char kProductFolder[] = "/Library/Application Support/Merux";
}

std::string GetDefaultVntSecurityRootFolder()
{
    return std::string(kProductFolder) + "/VNTSecurity";
}

std::string GetDefaultCommonConfigFilePath()
{
    return std::string(kProductFolder) + "/common.config";
}

LibraryParameters::LibraryParameters(std::string const& clientName) : LibraryParameters(clientName, "", "") {}

LibraryParameters::LibraryParameters(std::string const& userName, std::string const& password)
    : LibraryParameters("", userName, password)
{
}

// Members initialize in declaration order, so the names and m_rootFolder are set before
// m_cacheFolder calls GetDefaultCacheRelativePath.
LibraryParameters::LibraryParameters(std::string clientName, std::string userName, std::string password)
    : m_clientName(std::move(clientName)), m_userName(std::move(userName)), m_password(std::move(password)),
      m_rootFolder(GetDefaultVntSecurityRootFolder()), m_cacheFolder(m_rootFolder + GetDefaultCacheRelativePath()),
      m_commonConfigFilePath(GetDefaultCommonConfigFilePath())
{
}

std::string LibraryParameters::GetDefaultCacheRelativePath() const
{
    // Example: root R, an empty user name and client "a" give R/KV-cpp/cache/a; any non-empty user
    // name takes the client name's place.
    return "/KV-cpp/cache/" + (m_userName.empty() ? m_clientName : m_userName);
}

bool LibraryParameters::cacheFolderIsDefault() const
{
    return m_cacheFolder == m_rootFolder + GetDefaultCacheRelativePath();
}

void LibraryParameters::setClientName(std::string const& name)
{
    // Checked before the name changes, because afterwards the recomputed default no longer matches
    // the old folder.
    bool const followsNames = cacheFolderIsDefault();
    m_clientName = name;
    if (followsNames)
        m_cacheFolder = m_rootFolder + GetDefaultCacheRelativePath();
}

void LibraryParameters::setVntSecurityRootFolder(std::string const& root)
{
    // Compared against the old root, so this must run before m_rootFolder is replaced.
    if (cacheFolderIsDefault())
        m_cacheFolder = root + GetDefaultCacheRelativePath();
    m_rootFolder = root;
}

} // namespace VNT::ClientCommunications
