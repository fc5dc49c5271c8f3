#pragma once
// Finders over one directory gateway, request factory, answer storage and
// logger, shared by every finder it makes. Names are percent-encoded into
// their path segments, so no name can reshape the request; the cache key
// is the encoded path. Immutable: any thread.
#include "IKeyValueStorage.h"
#include "IServiceFinderFactory.h"
#include "IServiceGateway.h"
#include "IServiceRequestFactory.h"
#include "LibraryLogger.h"

namespace VNT::ClientCommunications {

class ServiceFinderFactory : public IServiceFinderFactory
{
public:
    // storage may be empty: the finders then cache nothing.
    ServiceFinderFactory(std::shared_ptr<IServiceGateway> gateway,
                         std::shared_ptr<IServiceRequestFactory> requestFactory,
                         std::shared_ptr<IKeyValueStorage> storage,
                         std::shared_ptr<VNT::LibraryLogger::ILogger> logger);

    std::shared_ptr<IServiceFinder> MakeServiceFinderByUrl(std::string const& url) override;
    // Names that are not UTF-8 throw std::invalid_argument.
    std::shared_ptr<IServiceFinder> MakeServiceFinderById(std::string const& id) override;
    std::shared_ptr<IServiceFinder> MakeServiceFinderByName(std::string const& name) override;
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndParentId(std::string const& name,
                                                                       std::string const& parentId) override;
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndRole(std::string const& name,
                                                                   std::string const& role) override;
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameHostnameAndNamespace(std::string const& name,
                                                                                std::string const& hostname,
                                                                                std::string const& nameSpace) override;

private:
    std::shared_ptr<IServiceFinder> makeFinder(std::string path);

    std::shared_ptr<IServiceGateway> m_gateway;
    std::shared_ptr<IServiceRequestFactory> m_requestFactory;
    std::shared_ptr<IKeyValueStorage> m_storage;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
};

} // namespace VNT::ClientCommunications
