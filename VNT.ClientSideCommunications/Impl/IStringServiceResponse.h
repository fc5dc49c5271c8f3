#pragma once
// An answer whose whole body was kept, whatever the status.
#include "IServiceResponse.h"

namespace VNT::ClientCommunications {

class IStringServiceResponse : public IServiceResponse
{
public:
    virtual std::string getBody() = 0;
};

} // namespace VNT::ClientCommunications
