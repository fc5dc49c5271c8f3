#pragma once
// Makes, completes and transfers root metadata. An empty pointer means no
// metadata; nothing handed in is ever changed.
#include "IRootRequestMetaData.h"
#include "IServiceRequest.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class RootRequestMetaData
{
public:
    // "SF-Root-Request-Type" = requestType and
    // "SF-Root-Request-Is-Infrastructure" = "true": the library's own upkeep.
    static std::shared_ptr<IRootRequestMetaData> getInfrastructureMetaData(std::string const& requestType);
    // Only "SF-Root-Request-Type" = requestType.
    static std::shared_ptr<IRootRequestMetaData> getNonInfrastructureMetaData(std::string const& requestType);
    // meta itself when it holds a correlation id, an attempt and a request
    // type; else a completed copy (a new GUID, "1", "ClientToService").
    static std::shared_ptr<IRootRequestMetaData> normalize(std::shared_ptr<IRootRequestMetaData> meta);
    // Each entry replaces the request's field of that name.
    static void addToRequest(std::shared_ptr<IServiceRequest> request,
                             std::shared_ptr<IRootRequestMetaData> const& meta);
    // The request's fields named "SF-Root-..." (case-sensitive); empty when
    // there is none.
    static std::shared_ptr<IRootRequestMetaData> getFromRequest(std::shared_ptr<IServiceRequest> const& request);
};

} // namespace VNT::ClientCommunications
