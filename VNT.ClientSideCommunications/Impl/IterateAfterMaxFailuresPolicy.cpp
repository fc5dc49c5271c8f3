/*
 * Builds, for each service finder, an executor that walks endpoints under the
 * iterate-after-max-failures policy. It passes on the failed-services registry, logger, failure
 * limit and timing given to the constructor.
 */
#include "IterateAfterMaxFailuresPolicy.h"

#include "IterateAfterMaxFailuresPolicyCandidateFinderFactory.h"
#include "ServiceIteratePolicyExecutor.h"

namespace VNT::ClientCommunications {

IterateAfterMaxFailuresPolicy::IterateAfterMaxFailuresPolicy(std::shared_ptr<IFailedServices> failedServices,
                                                             std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                             int maxFailures, CandidateTiming timing)
    : m_failedServices(std::move(failedServices)), m_logger(std::move(logger)), m_maxFailures(maxFailures),
      m_timing(std::move(timing))
{
}

std::shared_ptr<IServiceIteratePolicyExecutor>
IterateAfterMaxFailuresPolicy::MakeExecutor(std::shared_ptr<IServiceFinder> finder)
{
    // A new factory per executor, so the shared candidate and its counters are shared only by the
    // calls of that executor.
    auto factory = std::make_shared<IterateAfterMaxFailuresPolicyCandidateFinderFactory>(
        m_maxFailures, m_failedServices, m_logger, m_timing);
    return std::make_shared<ServiceIteratePolicyExecutor>(std::move(finder), std::move(factory), m_logger);
}

} // namespace VNT::ClientCommunications
