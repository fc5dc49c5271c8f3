#pragma once
// The failover state of one gateway under the iterate-after-max-failures
// policy: the shared candidate that every call starts with, its consecutive
// failures and successes, and the local endpoint being probed while the
// shared candidate is remote. Calls work on snapshots; every read and write
// takes the mutex: any thread. Counters stop at their largest value.
#include "ICandidateServiceFinderFactory.h"
#include "IFailedServices.h"
#include "NextCandidateSelector.h"

#include <mutex>

namespace VNT::ClientCommunications {

class IterateAfterMaxFailuresPolicyCandidateFinderFactory
    : public ICandidateServiceFinderFactory,
      public std::enable_shared_from_this<IterateAfterMaxFailuresPolicyCandidateFinderFactory>
{
public:
    struct SharedState
    {
        CandidateService candidate;
        int sharedFailures = 0;
        // Successes since the candidate became shared or last failed.
        int sharedSuccesses = 0;
        CandidateService fallbackCandidate;
        int fallbackFailures = 0;

        bool candidateIsSharedCandidate(CandidateService const& other) const;
        bool candidateIsSharedFallbackCandidate(CandidateService const& other) const;
    };

    // The timing goes to every call's selector.
    IterateAfterMaxFailuresPolicyCandidateFinderFactory(int maxFailures,
                                                        std::shared_ptr<IFailedServices> failedServices,
                                                        std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                        CandidateTiming timing = {});

    std::unique_ptr<ICandidateServiceFinder> create(std::shared_ptr<IServiceFinder> finder) override;

    int maxFailures() const;
    SharedState snapshot() const;
    void setNewSharedCandidate(CandidateService const& candidate, int failures);
    void setNewSharedFallbackCandidate(CandidateService const& candidate, int failures);
    void succeededWithCandidate(CandidateService const& candidate);
    // The probed endpoint becomes the shared candidate.
    void fallbackSucceededWithCandidate(CandidateService const& candidate);
    // For the shared (fallback) candidate only: the stored count and the
    // call's count both become the larger of stored + 1 and the call's.
    void failedWithCandidate(CandidateService const& candidate, int& failures);
    void fallbackFailedWithCandidate(CandidateService const& candidate, int& failures);

private:
    // Caller holds the mutex.
    void updateSuccessfulCandidate(CandidateService const& candidate);
    static void updateNumberOfFailures(int& stored, int& failures);

    int m_maxFailures;
    std::shared_ptr<IFailedServices> m_failedServices;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    CandidateTiming m_timing;
    mutable std::mutex m_mutex;
    SharedState m_state;
};

} // namespace VNT::ClientCommunications
