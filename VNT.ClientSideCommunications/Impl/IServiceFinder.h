#pragma once
// Answers which endpoints serve a service. A finder keeps no state between
// calls beyond shared storage, so any thread may call it; Find may block on
// the network and ends early, with the cancellation exception, when the
// token is cancelled.
#include "IFoundServices.h"
#include "Interface.h"

#include "Token.h"

#include <memory>

namespace VNT::ClientCommunications {

class IRootRequestMetaData;

class IServiceFinder : public Interface
{
public:
    virtual std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) = 0;
    // The root metadata travels with the discovery request; it may be empty.
    virtual std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData> metaData,
                                                 VNT::Cancellation::Token token) = 0;
};

} // namespace VNT::ClientCommunications
