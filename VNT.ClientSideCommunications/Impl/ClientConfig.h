#pragma once
// The bootstrap configuration made from a bootstrap URL and a security
// framework user's credentials, over a stack of its own (the library's
// service discovery starts from the files written here). The server's
// certificate is fetched first, and every request that carries the user's
// password or token is pinned to it, so the credentials reach only the
// server whose certificate goes into the configuration; a plain http URL
// has nothing to pin; a certificate the caller was shown and had checked
// may be given instead, and then nothing is probed. Lives for one command;
// one thread.
#include "IClientConfig.h"
#include "IServiceGateway.h"
#include "IServiceRequestFactory.h"
#include "LibraryLogger.h"
#include "VNTZVKumiroSyncConnectionPool.h"

#include <memory>
#include <string>
#include <vector>

namespace VNT::ClientCommunications {

class ClientConfig : public IClientConfig
{
public:
    ClientConfig(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, std::string const& securityRoot,
                 std::string const& userName, std::string const& password, std::string const& bootstrapUrl,
                 std::string const& shownCertificate = {});

    // A server that showed no certificate over https is not sent the
    // credentials (std::runtime_error).
    std::string getBootstrapCertificate() override;
    // A server that shows another certificate than the pinned one by then
    // is a CertificateChangedError.
    std::vector<Datacenter> getDatacenters() override;
    void setDatacenterId(std::string const& id) override { m_datacenterId = id; }
    void setDatacenterName(std::string const& name) override { m_datacenterName = name; }
    // An unknown datacenter or a failed connect throws before anything is
    // written; each file is replaced whole.
    void validateAndSaveConfiguration() override;

private:
    void probe();
    std::vector<Datacenter> listDatacenters();
    [[noreturn]] void rethrowNamingAChangedCertificate() const;
    std::shared_ptr<IServiceGateway> pinnedGateway();
    std::string tokenForDatacenterList(std::shared_ptr<IServiceGateway> const& gateway);
    Datacenter const* chosen(std::vector<Datacenter> const& datacenters);
    void save() const;

    std::string m_securityRoot;
    std::string m_bootstrapUrl;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::string m_host;
    unsigned short m_port = 0;
    bool m_secure = false;
    std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPool> m_pool;
    std::shared_ptr<IServiceRequestFactory> m_requestFactory;
    std::string m_userName;
    std::string m_password;
    bool m_probed = false;
    std::string m_bootstrapCertificate;
    std::string m_datacenterId;
    std::string m_datacenterName;
};

class ClientConfigBuilder
{
public:
    ClientConfigBuilder();
    ClientConfigBuilder& setLogger(std::shared_ptr<VNT::LibraryLogger::ILogger> logger);
    ClientConfigBuilder& setVntSecurityRootFolder(std::string const& folder);
    ClientConfigBuilder& setUsername(std::string const& userName);
    ClientConfigBuilder& setPassword(std::string const& password);
    ClientConfigBuilder& setBootstrapUrl(std::string const& url);
    // The certificate (Base64 of its DER form) the caller fetched with
    // getBootstrapCertificate and had checked: every request is pinned to
    // it, with no probe of its own.
    ClientConfigBuilder& setBootstrapCertificate(std::string const& certificate);
    std::shared_ptr<IClientConfig> build() const;

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::string m_securityRoot;
    std::string m_userName;
    std::string m_password;
    std::string m_bootstrapUrl;
    std::string m_bootstrapCertificate;
};

} // namespace VNT::ClientCommunications
