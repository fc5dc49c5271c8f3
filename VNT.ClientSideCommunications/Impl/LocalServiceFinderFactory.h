#pragma once
// Finds a service by its name and the id of a parent service enrolled on
// this machine. Any thread the look-up and finder factory allow.
#include "ILocalServiceFinderFactory.h"
#include "IServiceFinderFactory.h"
#include "LocalServiceLookup.h"

namespace VNT::ClientCommunications {

class LocalServiceFinderFactory : public ILocalServiceFinderFactory
{
public:
    LocalServiceFinderFactory(std::shared_ptr<ILocalServiceLookup> lookup,
                              std::shared_ptr<IServiceFinderFactory> finderFactory);

    std::shared_ptr<IServiceFinder>
    MakeServiceFinderByLocalParentServiceNameAndLinkedServiceName(std::string const& parentServiceName,
                                                                  std::string const& linkedServiceName) override;

private:
    std::shared_ptr<ILocalServiceLookup> m_lookup;
    std::shared_ptr<IServiceFinderFactory> m_finderFactory;
};

} // namespace VNT::ClientCommunications
