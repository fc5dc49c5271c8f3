/*
 * Builds the executor for each gateway of the sticky policy; the policy itself keeps only the
 * failed-service registry, logger and timing, which every executor it makes shares.
 */
#include "IndefinitelyStickyIteratePolicy.h"

#include "IndefinitelyStickyPolicyCandidateFinderFactory.h"
#include "ServiceIteratePolicyExecutor.h"

namespace VNT::ClientCommunications {

IndefinitelyStickyIteratePolicy::IndefinitelyStickyIteratePolicy(std::shared_ptr<IFailedServices> failedServices,
                                                                 std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                                 CandidateTiming timing)
    : m_failedServices(std::move(failedServices)), m_logger(std::move(logger)), m_timing(std::move(timing))
{
}

std::shared_ptr<IServiceIteratePolicyExecutor>
IndefinitelyStickyIteratePolicy::MakeExecutor(std::shared_ptr<IServiceFinder> finder)
{
    // A new candidate-finder factory per executor, so each gateway keeps its own sticky endpoint
    // and its own turn between calls.
    auto factory =
        std::make_shared<IndefinitelyStickyPolicyCandidateFinderFactory>(m_failedServices, m_logger, m_timing);
    return std::make_shared<ServiceIteratePolicyExecutor>(std::move(finder), std::move(factory), m_logger);
}

} // namespace VNT::ClientCommunications
