/*
 * Keeps two lists of service handles, local and remote, that grow by appending or are replaced
 * whole by AddFoundServices. Every getter returns a shuffled copy and leaves the stored order as
 * it was. getAllServices returns a shuffled local list followed by a shuffled remote one, so local
 * services always come first. The record constructor turns each DTO record into a service through
 * Service::Create.
 */
#include "FoundServices.h"

#include "Service.h"

#include <algorithm>
#include <random>
#include <vector>

namespace VNT::ClientCommunications {

namespace {

// One service per record, in record order; no records give an empty list.
ServiceList fromServiceDtoList(std::list<ServiceDto> const& records)
{
    ServiceList services;
    for (ServiceDto const& record : records)
        services.push_back(Service::Create(record));
    return services;
}

} // namespace

FoundServices::FoundServices(UniformRandom source) : m_random(std::move(source)) {}

FoundServices::FoundServices(FoundServicesDto const& record, UniformRandom source)
    : m_random(std::move(source)), m_local(fromServiceDtoList(record.local)),
      m_remote(fromServiceDtoList(record.remote))
{
}

std::shared_ptr<IFoundServices> FoundServices::Create(UniformRandom source)
{
    return std::make_shared<FoundServices>(std::move(source));
}

ServiceList FoundServices::shuffleList(ServiceList const& services) const
{
    // std::shuffle needs random-access iterators, which std::list lacks, hence the vector.
    std::vector<std::shared_ptr<IService>> shuffled(services.begin(), services.end());
    // One draw per call, reduced below the generator's modulus: a draw equal to that modulus,
    // 2147483647, gives 0, which the next line turns into 1.
    std::uint32_t const seed = m_random() % std::minstd_rand::modulus;
    std::minstd_rand generator(seed == 0 ? 1 : seed);
    std::shuffle(shuffled.begin(), shuffled.end(), generator);
    return ServiceList(shuffled.begin(), shuffled.end());
}

ServiceList FoundServices::getAllServices()
{
    ServiceList all = getLocalServices();
    // splice moves the remote nodes in without copying them.
    all.splice(all.end(), getRemoteServices());
    return all;
}

ServiceList FoundServices::getLocalServices()
{
    return shuffleList(m_local);
}

void FoundServices::AddLocalService(std::shared_ptr<IService> service)
{
    m_local.push_back(std::move(service));
}

void FoundServices::AddLocalServices(ServiceList const& services)
{
    m_local.insert(m_local.end(), services.begin(), services.end());
}

ServiceList FoundServices::getRemoteServices()
{
    return shuffleList(m_remote);
}

void FoundServices::AddRemoteService(std::shared_ptr<IService> service)
{
    m_remote.push_back(std::move(service));
}

void FoundServices::AddRemoteServices(ServiceList const& services)
{
    m_remote.insert(m_remote.end(), services.begin(), services.end());
}

// Replaces both lists rather than appending to them, and the other set's shuffled orders become
// the stored order here.
void FoundServices::AddFoundServices(std::shared_ptr<IFoundServices> other)
{
    m_local = other->getLocalServices();
    m_remote = other->getRemoteServices();
}

} // namespace VNT::ClientCommunications
