#pragma once
// The scoped "SF-Root-Attempt" field of one send.
#include "ScopedNewHeader.h"

namespace VNT::ClientCommunications {

class RootAttempt : public ScopedNewHeader
{
public:
    RootAttempt(std::shared_ptr<IServiceRequest> request, unsigned long attempt);
};

} // namespace VNT::ClientCommunications
