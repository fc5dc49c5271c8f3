/*
 * Builds one local service from the given URL once, at construction, and both Find overloads
 * return that same object, ignoring metadata and token.
 */
#include "ServiceFinderByUrl.h"

#include "FoundServices.h"
#include "Service.h"

namespace VNT::ClientCommunications {

// The record carries only the endpoint URL; every other field keeps its default.
ServiceFinderByUrl::ServiceFinderByUrl(std::string const& url) : m_found(FoundServices::Create())
{
    ServiceDto record;
    record.endpointUrl = url;
    m_found->AddLocalService(std::make_shared<Service>(record));
}

std::shared_ptr<IFoundServices> ServiceFinderByUrl::Find(VNT::Cancellation::Token)
{
    return m_found;
}

std::shared_ptr<IFoundServices> ServiceFinderByUrl::Find(std::shared_ptr<IRootRequestMetaData>,
                                                         VNT::Cancellation::Token)
{
    return m_found;
}

} // namespace VNT::ClientCommunications
