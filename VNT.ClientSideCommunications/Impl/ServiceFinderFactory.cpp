/*
 * Turns each directory lookup into a request path and hands it to a new ServiceFinder, together
 * with the shared gateway, request factory, storage and logger; the by-URL finder needs none of
 * them. Each caller-supplied segment passes through percentEncode before it is joined to the
 * literal segments, so the finished path can also serve as the finder's cache key.
 */
#include "ServiceFinderFactory.h"

#include "PercentEncoding.h"
#include "ServiceFinder.h"
#include "ServiceFinderByUrl.h"

namespace VNT::ClientCommunications {

namespace {

// Shared prefix of every by-name lookup; the variants append further literal segments after the
// encoded name.
constexpr char kByName[] = "/services/services/secure/name/";

} // namespace

ServiceFinderFactory::ServiceFinderFactory(std::shared_ptr<IServiceGateway> gateway,
                                           std::shared_ptr<IServiceRequestFactory> requestFactory,
                                           std::shared_ptr<IKeyValueStorage> storage,
                                           std::shared_ptr<VNT::LibraryLogger::ILogger> logger)
    : m_gateway(std::move(gateway)), m_requestFactory(std::move(requestFactory)), m_storage(std::move(storage)),
      m_logger(std::move(logger))
{
}

std::shared_ptr<IServiceFinder> ServiceFinderFactory::makeFinder(std::string path)
{
    // Each call makes a new finder. Finders share only the injected collaborators, so their cached
    // answers meet only in the common storage, under their own path keys.
    return std::make_shared<ServiceFinder>(m_gateway, m_requestFactory, m_storage, m_logger, std::move(path));
}

std::shared_ptr<IServiceFinder> ServiceFinderFactory::MakeServiceFinderByUrl(std::string const& url)
{
    return std::make_shared<ServiceFinderByUrl>(url);
}

std::shared_ptr<IServiceFinder> ServiceFinderFactory::MakeServiceFinderById(std::string const& id)
{
    // The id lookup has its own prefix, with singular "service", and does not use kByName.
    return makeFinder("/services/service/secure/id/" + percentEncode(id));
}

std::shared_ptr<IServiceFinder> ServiceFinderFactory::MakeServiceFinderByName(std::string const& name)
{
    return makeFinder(kByName + percentEncode(name));
}

std::shared_ptr<IServiceFinder> ServiceFinderFactory::MakeServiceFinderByNameAndParentId(std::string const& name,
                                                                                         std::string const& parentId)
{
    // Example: name "web" and parent id "42" give
    // "/services/services/secure/name/web/parent-id/42".
    return makeFinder(kByName + percentEncode(name) + "/parent-id/" + percentEncode(parentId));
}

std::shared_ptr<IServiceFinder> ServiceFinderFactory::MakeServiceFinderByNameAndRole(std::string const& name,
                                                                                     std::string const& role)
{
    return makeFinder(kByName + percentEncode(name) + "/role/" + percentEncode(role));
}

std::shared_ptr<IServiceFinder>
ServiceFinderFactory::MakeServiceFinderByNameHostnameAndNamespace(std::string const& name, std::string const& hostname,
                                                                  std::string const& nameSpace)
{
    return makeFinder(kByName + percentEncode(name) + "/host/" + percentEncode(hostname) + "/namespace/" +
                      percentEncode(nameSpace));
}

} // namespace VNT::ClientCommunications
