/*
 * Gives every policy it makes the same failed-service registry, logger and candidate timing, so
 * all of them see the same recorded failures.
 */
#include "ServiceIteratePolicyFactory.h"

#include "IndefinitelyStickyIteratePolicy.h"
#include "IterateAfterMaxFailuresPolicy.h"

namespace VNT::ClientCommunications {

ServiceIteratePolicyFactory::ServiceIteratePolicyFactory(std::shared_ptr<IFailedServices> failedServices,
                                                         std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                         CandidateTiming timing)
    : m_failedServices(std::move(failedServices)), m_logger(std::move(logger)), m_timing(std::move(timing))
{
}

std::shared_ptr<IServiceIteratePolicy> ServiceIteratePolicyFactory::MakeIndefinitelyStickyServicePolicy()
{
    return std::make_shared<IndefinitelyStickyIteratePolicy>(m_failedServices, m_logger, m_timing);
}

std::shared_ptr<IServiceIteratePolicy>
ServiceIteratePolicyFactory::MakeIterateServiceAfterMaxFailuresPolicy(int maxFailures)
{
    // maxFailures is passed on as given; nothing here checks its range.
    return std::make_shared<IterateAfterMaxFailuresPolicy>(m_failedServices, m_logger, maxFailures, m_timing);
}

} // namespace VNT::ClientCommunications
