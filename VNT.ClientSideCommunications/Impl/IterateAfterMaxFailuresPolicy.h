#pragma once
// The calls of a gateway share one endpoint and move on to another only
// after it has failed maxFailures times in a row (the library's default
// policy, with 1).
#include "IFailedServices.h"
#include "IServiceIteratePolicy.h"
#include "NextCandidateSelector.h"

#include "ILogger.h"

namespace VNT::ClientCommunications {

class IterateAfterMaxFailuresPolicy : public IServiceIteratePolicy
{
public:
    IterateAfterMaxFailuresPolicy(std::shared_ptr<IFailedServices> failedServices,
                                  std::shared_ptr<VNT::LibraryLogger::ILogger> logger, int maxFailures,
                                  CandidateTiming timing = {});

    std::shared_ptr<IServiceIteratePolicyExecutor> MakeExecutor(std::shared_ptr<IServiceFinder> finder) override;

private:
    std::shared_ptr<IFailedServices> m_failedServices;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    int m_maxFailures;
    CandidateTiming m_timing;
};

} // namespace VNT::ClientCommunications
