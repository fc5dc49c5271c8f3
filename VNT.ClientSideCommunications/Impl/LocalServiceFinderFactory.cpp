/*
 * Turns the name of a parent service enrolled on this machine into its id through the look-up,
 * then asks the finder factory for a finder by linked service name and that id.
 */
#include "LocalServiceFinderFactory.h"

namespace VNT::ClientCommunications {

LocalServiceFinderFactory::LocalServiceFinderFactory(std::shared_ptr<ILocalServiceLookup> lookup,
                                                     std::shared_ptr<IServiceFinderFactory> finderFactory)
    : m_lookup(std::move(lookup)), m_finderFactory(std::move(finderFactory))
{
}

std::shared_ptr<IServiceFinder>
LocalServiceFinderFactory::MakeServiceFinderByLocalParentServiceNameAndLinkedServiceName(
    std::string const& parentServiceName, std::string const& linkedServiceName)
{
    // The look-up runs on every call, and if it throws, the finder factory is never reached.
    return m_finderFactory->MakeServiceFinderByNameAndParentId(linkedServiceName,
                                                               m_lookup->GetServiceId(parentServiceName));
}

} // namespace VNT::ClientCommunications
