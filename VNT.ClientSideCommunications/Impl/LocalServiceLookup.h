#pragma once
// The ids of the services enrolled locally for one client: the record
// root + "/Components/" + client + "/Services/" + service + ".config",
// read anew on every call. A missing or incomplete record throws
// std::runtime_error; names that could leave their folder are refused.
#include "INamedStorage.h"
#include "Interface.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class ILocalServiceLookup
{
public:
    virtual std::string GetServiceId(std::string const& serviceName) = 0;
    virtual ~ILocalServiceLookup() = default;
};

class LocalServiceLookup : public ILocalServiceLookup
{
public:
    explicit LocalServiceLookup(std::shared_ptr<INamedStorage> records);
    // The records of the client under the security root.
    static std::shared_ptr<INamedStorage> ServiceRecordsOf(std::string const& securityRoot,
                                                           std::string const& clientName);

    std::string GetServiceId(std::string const& serviceName) override;

private:
    std::shared_ptr<INamedStorage> m_records;
};

class IConfigReader : public Interface
{
public:
    virtual std::string getServiceId(std::string const& serviceName) = 0;
};

class ConfigReader : public IConfigReader
{
public:
    explicit ConfigReader(std::shared_ptr<ILocalServiceLookup> lookup);

    std::string getServiceId(std::string const& serviceName) override;

private:
    std::shared_ptr<ILocalServiceLookup> m_lookup;
};

} // namespace VNT::ClientCommunications
