#pragma once
// The candidates of one call under the indefinitely sticky policy: the
// finder's endpoints while this call holds the turn, else the gateway's
// sticky endpoint alone. Belongs to one call.
#include "ICandidateServiceFinder.h"
#include "IServiceFinder.h"
#include "IndefinitelyStickyPolicyCandidateFinderFactory.h"
#include "NextCandidateSelector.h"

namespace VNT::ClientCommunications {

class IndefinitelyStickyPolicyCandidateFinder : public ICandidateServiceFinder
{
public:
    IndefinitelyStickyPolicyCandidateFinder(std::shared_ptr<IndefinitelyStickyPolicyCandidateFinderFactory> factory,
                                            std::shared_ptr<IServiceFinder> finder,
                                            std::shared_ptr<IFailedServices> failedServices,
                                            std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                            CandidateTiming const& timing);
    // Gives the turn back; a candidate still current counts as failed.
    ~IndefinitelyStickyPolicyCandidateFinder() override;

    CandidateService next(VNT::Cancellation::Token token) override;
    void succeededWithCurrentCandidate() override;

private:
    void cleanup();
    void ensureNextCandidateServicesAreSet(VNT::Cancellation::Token const& token);
    void setServicesFromStickyCandidate();
    void setLocalAndRemoteServices(ServiceList const& local, ServiceList const& remote);

    std::shared_ptr<IndefinitelyStickyPolicyCandidateFinderFactory> m_factory;
    std::shared_ptr<IServiceFinder> m_finder;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    NextCandidateSelector m_selector;
    bool m_haveTurn = false;
    bool m_listsSet = false;
    bool m_fromFinder = false;
};

} // namespace VNT::ClientCommunications
