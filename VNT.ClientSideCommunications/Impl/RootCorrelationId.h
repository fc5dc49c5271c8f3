/*
 * Holds a single static helper, so no object is made; callers pass the request and an id of their
 * choosing.
 */
#pragma once
// Sets a request's "SF-Root-Correlation-Id".
#include "IServiceRequest.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class RootCorrelationId
{
public:
    static void addToRequest(std::shared_ptr<IServiceRequest> const& request, std::string const& id);
};

} // namespace VNT::ClientCommunications
