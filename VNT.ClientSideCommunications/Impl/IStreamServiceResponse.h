#pragma once
// An answer whose 2xx body went to the caller's writer and was not kept;
// the body of any other status is kept as the error body.
#include "IServiceResponse.h"

namespace VNT::ClientCommunications {

class IStreamServiceResponse : public IServiceResponse
{
public:
    // Empty for a 2xx answer.
    virtual std::string getErrorBody() = 0;
};

} // namespace VNT::ClientCommunications
