#pragma once
// The candidates of one call under the iterate-after-max-failures policy:
// the gateway's shared candidate until it has failed maxFailures times in a
// row, then the finder's endpoints, local first; while the shared candidate
// is remote and proven, a local endpoint is probed first. Belongs to one call.
#include "ICandidateServiceFinder.h"
#include "IServiceFinder.h"
#include "IterateAfterMaxFailuresPolicyCandidateFinderFactory.h"
#include "NextCandidateSelector.h"

namespace VNT::ClientCommunications {

class IterateAfterMaxFailuresPolicyCandidateFinder : public ICandidateServiceFinder
{
public:
    using Factory = IterateAfterMaxFailuresPolicyCandidateFinderFactory;

    IterateAfterMaxFailuresPolicyCandidateFinder(std::shared_ptr<Factory> factory,
                                                 std::shared_ptr<IServiceFinder> finder,
                                                 std::shared_ptr<IFailedServices> failedServices,
                                                 std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                 CandidateTiming const& timing);
    // A candidate still current counts as failed.
    ~IterateAfterMaxFailuresPolicyCandidateFinder() override;

    CandidateService next(VNT::Cancellation::Token token) override;
    void succeededWithCurrentCandidate() override;

private:
    CandidateService selectWithoutProvenCandidate(Factory::SharedState const& state,
                                                  VNT::Cancellation::Token const& token);
    CandidateService selectWithProvenCandidate(Factory::SharedState const& state, bool wasFallback,
                                               VNT::Cancellation::Token const& token);
    void reportFailure();
    CandidateService selectExistingCandidate(Factory::SharedState const& state, VNT::Cancellation::Token const& token);
    CandidateService selectCurrentCandidateAgain(VNT::Cancellation::Token const& token) const;
    CandidateService selectNewCandidate(VNT::Cancellation::Token const& token);
    CandidateService selectExistingFallbackCandidate(Factory::SharedState const& state,
                                                     VNT::Cancellation::Token const& token);
    CandidateService selectNewFallbackCandidate(VNT::Cancellation::Token const& token);
    void ensureFinderWasCalled(VNT::Cancellation::Token const& token);
    void setServicesFromCandidate(CandidateService const& candidate);
    void setLocalAndRemoteServicesInSelector(ServiceList const& local, ServiceList const& remote);
    void cleanup();

    std::shared_ptr<Factory> m_factory;
    std::shared_ptr<IServiceFinder> m_finder;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    bool m_finderCalled = false;
    ServiceList m_localServices;
    ServiceList m_remoteServices;
    NextCandidateSelector m_selector;
    CandidateService m_current;
    int m_failures = 0;
    bool m_currentIsFallback = false;
};

} // namespace VNT::ClientCommunications
