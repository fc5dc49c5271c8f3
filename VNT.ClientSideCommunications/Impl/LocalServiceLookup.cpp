/*
 * Reads a locally enrolled service's record from named storage and returns its Guid field;
 * ConfigReader only forwards to a look-up.
 */
#include "LocalServiceLookup.h"

#include "FileSystemUtilities.h"
#include "NamedFileStorage.h"
#include "VNTSecurityConfig.h"

namespace VNT::ClientCommunications {

LocalServiceLookup::LocalServiceLookup(std::shared_ptr<INamedStorage> serviceRecords)
    : m_records(std::move(serviceRecords))
{
}

std::shared_ptr<INamedStorage> LocalServiceLookup::ServiceRecordsOf(std::string const& securityRoot,
                                                                    std::string const& clientName)
{
    FileSystemUtilities::requireSafeName(clientName, "client");
    // Example: root /r and client c give /r/Components/c/Services/, so service s is read from
    // /r/Components/c/Services/s.config; true makes the files required.
    return std::make_shared<NamedFileStorage>(securityRoot + "/Components/" + clientName + "/Services/", ".config",
                                              true);
}

std::string LocalServiceLookup::GetServiceId(std::string const& serviceName)
{
    // Nothing is cached: each call loads and parses the record again, so a change on disk shows at
    // the next call.
    std::string const text = m_records->Get(serviceName)->Load();
    LocalServiceStorageDto record;
    VNT::ObjectMapping::DeserializeFromJSON(record, text, nullptr, true);
    return record.Guid;
}

ConfigReader::ConfigReader(std::shared_ptr<ILocalServiceLookup> serviceLookup) : m_lookup(std::move(serviceLookup)) {}

std::string ConfigReader::getServiceId(std::string const& serviceName)
{
    return m_lookup->GetServiceId(serviceName);
}

} // namespace VNT::ClientCommunications
