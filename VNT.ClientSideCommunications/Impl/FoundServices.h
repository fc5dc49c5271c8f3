#pragma once
// A set of found services in two lists kept in insertion order. Each
// getter shuffles a copy with a generator seeded by one draw of the
// random source, so repeated calls give independent orders.
#include "ClockAndRandom.h"
#include "FoundServicesDto.h"
#include "IFoundServices.h"

namespace VNT::ClientCommunications {

class FoundServices : public IFoundServices
{
public:
    explicit FoundServices(UniformRandom random = deviceRandom());
    FoundServices(FoundServicesDto const& record, UniformRandom random = deviceRandom());
    static std::shared_ptr<IFoundServices> Create(UniformRandom random = deviceRandom());

    ServiceList getAllServices() override;
    ServiceList getLocalServices() override;
    void AddLocalService(std::shared_ptr<IService> service) override;
    void AddLocalServices(ServiceList const& services) override;
    ServiceList getRemoteServices() override;
    void AddRemoteService(std::shared_ptr<IService> service) override;
    void AddRemoteServices(ServiceList const& services) override;
    void AddFoundServices(std::shared_ptr<IFoundServices> other) override;

private:
    ServiceList shuffleList(ServiceList const& services) const;

    UniformRandom m_random;
    ServiceList m_local;
    ServiceList m_remote;
};

} // namespace VNT::ClientCommunications
