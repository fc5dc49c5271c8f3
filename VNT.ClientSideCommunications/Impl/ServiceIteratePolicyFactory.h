#pragma once
// Makes the iterate policies over one failed-service registry; the timing
// (how retry waits sleep and read the time) must agree with the registry's
// clock.
#include "IFailedServices.h"
#include "IServiceIteratePolicyFactory.h"
#include "NextCandidateSelector.h"

#include "ILogger.h"

namespace VNT::ClientCommunications {

class ServiceIteratePolicyFactory : public IServiceIteratePolicyFactory
{
public:
    ServiceIteratePolicyFactory(std::shared_ptr<IFailedServices> failedServices,
                                std::shared_ptr<VNT::LibraryLogger::ILogger> logger, CandidateTiming timing = {});

    std::shared_ptr<IServiceIteratePolicy> MakeIndefinitelyStickyServicePolicy() override;
    std::shared_ptr<IServiceIteratePolicy> MakeIterateServiceAfterMaxFailuresPolicy(int maxFailures) override;

private:
    std::shared_ptr<IFailedServices> m_failedServices;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    CandidateTiming m_timing;
};

} // namespace VNT::ClientCommunications
