#pragma once
// The registry of services that failed recently, by service id, shared by
// every gateway of a library instance. Implementations lock internally:
// any thread.
#include "Interface.h"

#include <chrono>
#include <string>

namespace VNT::ClientCommunications {

struct FailedServiceInfo
{
    bool found = false;
    bool isLocalDc = true;
    // Calls to the service should wait until then.
    std::chrono::system_clock::time_point nextRetryTime{};
    int failureCount = 0;
};

class IFailedServices : public Interface
{
public:
    // The not-found value (the defaults above) when the service has no live record.
    virtual FailedServiceInfo find(std::string const& serviceId) = 0;
    // One more failure: pushes the next retry time out by the next delay.
    virtual void failed(std::string const& serviceId, bool isLocalDc) = 0;
    // The service answered: its failures are forgotten.
    virtual void succeeded(std::string const& serviceId) = 0;
};

} // namespace VNT::ClientCommunications
