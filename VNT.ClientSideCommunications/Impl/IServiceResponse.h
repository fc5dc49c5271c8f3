#pragma once
// A service's answer, whatever its status: a received HTTP answer is never
// an exception, callers judge the status. Unchanged once built: any thread
// may read it.
#include "IService.h"
#include "IServiceRequest.h"
#include "Interface.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class IServiceResponse : public Interface
{
public:
    virtual int getHttpStatus() = 0;
    // The service that answered.
    virtual std::shared_ptr<IService> getService() = 0;
    // Field names are compared without regard to case.
    virtual bool hasHeaderField(std::string const& name) = 0;
    // Throws std::out_of_range for an absent field: ask hasHeaderField first.
    virtual std::string getHeaderField(std::string const& name) = 0;
    virtual void getAllHeaderFields(HeaderFieldVisitor visitor) = 0;
};

} // namespace VNT::ClientCommunications
