#pragma once
// A service over a copy of its record; never changes after it is made.
#include "IService.h"
#include "ServiceDto.h"

#include <memory>

namespace VNT::ClientCommunications {

class Service : public IService
{
public:
    explicit Service(ServiceDto record);
    static std::shared_ptr<IService> Create(ServiceDto const& record);

    std::string getEndpointUri() const override;
    std::string getEndpointCertificate() const override;
    std::string getId() const override;
    std::string getHostname() const override;
    std::string getNamespace() const override;
    std::string getName() const override;
    // A later entry with the same key replaces an earlier one.
    std::map<std::string, std::string> getProperties() const override;
    bool operator==(IService const& other) const override;

private:
    ServiceDto m_record;
};

} // namespace VNT::ClientCommunications
