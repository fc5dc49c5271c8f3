#pragma once
// Once a call of a gateway has succeeded on an endpoint, every later call
// of that gateway goes there only, however often it fails.
#include "IFailedServices.h"
#include "IServiceIteratePolicy.h"
#include "NextCandidateSelector.h"

#include "ILogger.h"

namespace VNT::ClientCommunications {

class IndefinitelyStickyIteratePolicy : public IServiceIteratePolicy
{
public:
    IndefinitelyStickyIteratePolicy(std::shared_ptr<IFailedServices> failedServices,
                                    std::shared_ptr<VNT::LibraryLogger::ILogger> logger, CandidateTiming timing = {});

    std::shared_ptr<IServiceIteratePolicyExecutor> MakeExecutor(std::shared_ptr<IServiceFinder> finder) override;

private:
    std::shared_ptr<IFailedServices> m_failedServices;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    CandidateTiming m_timing;
};

} // namespace VNT::ClientCommunications
