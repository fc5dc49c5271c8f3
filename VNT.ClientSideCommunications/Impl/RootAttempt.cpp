/*
 * Scopes a send's attempt number, as decimal text, to the request under the root attempt field
 * through the base guard.
 */
#include "RootAttempt.h"

#include "CorrelationHeaders.h"

#include <string>

namespace VNT::ClientCommunications {

RootAttempt::RootAttempt(std::shared_ptr<IServiceRequest> request, unsigned long attempt)
    : ScopedNewHeader(std::move(request), CorrelationHeaders::kRootAttempt, std::to_string(attempt))
{
}

} // namespace VNT::ClientCommunications
