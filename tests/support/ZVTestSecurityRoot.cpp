/*
 * Each piece of a test security root is written under m_folder through the client library's own
 * serialisers and stores: the bootstrap config as JSON, the datacenter id as raw bytes, the
 * client's credentials protected by DataProtectionMac, and per-client service records. Every
 * writer returns *this so calls chain, and writeEnrolled chains three of them with fixed values.
 */
#include "ZVTestSecurityRoot.h"

#include "ClientCredentialsStoreComposer.h"
#include "DataProtectionMac.h"
#include "FileStorage.h"
#include "LibraryParameters.h"
#include "LocalServiceLookup.h"
#include "ObjectMapping.h"
#include "VNTSecurityConfig.h"

#include <memory>
#include <utility>

using namespace VNT::ClientCommunications;

namespace zvtest {

ZVTestSecurityRoot::ZVTestSecurityRoot(std::string folder) : m_folder(std::move(folder)) {}

ZVTestSecurityRoot ZVTestSecurityRoot::underProductRoot(std::string const& productRoot)
{
    // The default folder is appended to productRoot as it is; the test expects this to give
    // productRoot followed by "/Library/Application Support/…/VNTSecurity".
    return ZVTestSecurityRoot(productRoot + GetDefaultVntSecurityRootFolder());
}

ZVTestSecurityRoot& ZVTestSecurityRoot::writeBootstrap(std::string const& directoryUrl,
                                                       std::optional<std::string> const& certificate)
{
    VNTSecurityConfig config;
    config.ssdsUri = directoryUrl;
    // A nullopt certificate is stored as empty text with the present flag false, which the library
    // reports as not set. An empty string keeps the flag true.
    config.ssdsBootstrapCertificate = certificate.value_or("");
    config.ssdsBootstrapCertificatePresent = certificate.has_value();
    FileStorage(m_folder + "/vntsecurity.config", false).Save(VNT::ObjectMapping::SerializeToJSON(config));
    return *this;
}

ZVTestSecurityRoot& ZVTestSecurityRoot::writeDatacenterId(std::string const& id)
{
    FileStorage(m_folder + "/KV/datacenterid.config", false).Save(id);
    return *this;
}

ZVTestSecurityRoot& ZVTestSecurityRoot::enrolClient(std::string const& client, std::string const& id,
                                                    std::string const& secret)
{
    // The secret goes through DataProtectionMac before the store saves it, so the file never holds
    // it as given.
    auto const credentials = ClientCredentialsFactory(std::make_shared<DataProtectionMac>()).Create(client, id, secret);
    ClientCredentialsStoreComposer::Compose(m_folder)->Save(credentials);
    return *this;
}

ZVTestSecurityRoot& ZVTestSecurityRoot::enrolService(std::string const& client, std::string const& service,
                                                     std::string const& id)
{
    LocalServiceStorageDto record;
    record.Guid = id;
    // The record is saved among the client's service records, under the service name.
    LocalServiceLookup::ServiceRecordsOf(m_folder, client)
        ->Get(service)
        ->Save(VNT::ObjectMapping::SerializeToJSON(record));
    return *this;
}

ZVTestSecurityRoot& ZVTestSecurityRoot::writeEnrolled(std::string const& directoryUrl, std::string const& client)
{
    // This relies on the default empty certificate, so the bootstrap counts as having one.
    return writeBootstrap(directoryUrl)
        .writeDatacenterId("dc-7")
        .enrolClient(client, "id-" + client, "secret-" + client);
}

} // namespace zvtest
