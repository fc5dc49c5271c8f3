#pragma once
// Makes requests stamped with the caller's identity and root correlation
// fields. Immutable: any thread.
#include "IRootRequestMetaData.h"
#include "IServiceRequest.h"
#include "Interface.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class IServiceRequestFactory : public Interface
{
public:
    virtual std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                                    std::string const& contractVersion) = 0;
    // rootMetaData may be empty: fresh root fields are made.
    virtual std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                                    std::string const& contractVersion,
                                                    std::shared_ptr<IRootRequestMetaData> rootMetaData) = 0;
};

} // namespace VNT::ClientCommunications
