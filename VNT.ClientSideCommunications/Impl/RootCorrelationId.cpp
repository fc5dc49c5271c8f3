/*
 * Writes the given id as the request's root correlation field through addHeader, with no check of
 * the id.
 */
#include "RootCorrelationId.h"

#include "CorrelationHeaders.h"

namespace VNT::ClientCommunications {

void RootCorrelationId::addToRequest(std::shared_ptr<IServiceRequest> const& request, std::string const& id)
{
    request->addHeader(CorrelationHeaders::kRootCorrelationId, id);
}

} // namespace VNT::ClientCommunications
