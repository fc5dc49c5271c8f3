#pragma once
// The settings of one client library instance. An empty user name selects
// client mode (credentials from the store under the client name); a user
// name selects user mode. The cache folder follows the root and the names
// for as long as nobody set it explicitly.
#include "LibraryLogger.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

std::string GetDefaultVntSecurityRootFolder();
std::string GetDefaultCommonConfigFilePath();

class LibraryParameters
{
public:
    explicit LibraryParameters(std::string const& clientName = "");
    LibraryParameters(std::string const& userName, std::string const& password);

    std::string GetDefaultCacheRelativePath() const;

    std::string const& getClientName() const { return m_clientName; }
    void setClientName(std::string const& name);
    std::string const& getUserName() const { return m_userName; }
    void setUserName(std::string const& name) { m_userName = name; }
    std::string const& getPassword() const { return m_password; }
    void setPassword(std::string const& password) { m_password = password; }
    std::string const& getVntSecurityRootFolder() const { return m_rootFolder; }
    void setVntSecurityRootFolder(std::string const& root);
    std::string const& getCacheFolder() const { return m_cacheFolder; }
    void setCacheFolder(std::string const& folder) { m_cacheFolder = folder; }
    std::shared_ptr<VNT::LibraryLogger::ILogger> const& getLogger() const { return m_logger; }
    void setLogger(std::shared_ptr<VNT::LibraryLogger::ILogger> logger) { m_logger = std::move(logger); }
    std::string const& getCommonConfigFilePath() const { return m_commonConfigFilePath; }
    void setCommonConfigFilePath(std::string const& path) { m_commonConfigFilePath = path; }
    bool getEnableLowLevelCommunicationsSuccessTracing() const { return m_successTracing; }
    void setEnableLowLevelCommunicationsSuccessTracing(bool enable) { m_successTracing = enable; }

private:
    LibraryParameters(std::string clientName, std::string userName, std::string password);
    bool cacheFolderIsDefault() const;

    std::string m_clientName;
    std::string m_userName;
    std::string m_password;
    std::string m_rootFolder;
    std::string m_cacheFolder;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::string m_commonConfigFilePath;
    bool m_successTracing = false;
};

} // namespace VNT::ClientCommunications
