#pragma once
// The failover state of one gateway under the indefinitely sticky policy.
// Until a call succeeds, one call at a time holds the turn and walks the
// endpoints while the others wait; the first endpoint that gives a final
// answer becomes the sticky endpoint, and every later call goes there only.
// Every member is guarded by the mutex: any thread.
#include "ICandidateServiceFinderFactory.h"
#include "IFailedServices.h"
#include "NextCandidateSelector.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace VNT::ClientCommunications {

class IndefinitelyStickyPolicyCandidateFinderFactory
    : public ICandidateServiceFinderFactory,
      public std::enable_shared_from_this<IndefinitelyStickyPolicyCandidateFinderFactory>
{
public:
    // The timing goes to every call's selector.
    IndefinitelyStickyPolicyCandidateFinderFactory(std::shared_ptr<IFailedServices> failedServices,
                                                   std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                   CandidateTiming timing = {});

    std::unique_ptr<ICandidateServiceFinder> create(std::shared_ptr<IServiceFinder> finder) override;

    // False once the gateway is stuck; true when the caller takes the turn
    // or already holds it on this thread (a nested call). Waits in 250 ms
    // slices, testing the token after each.
    bool waitForMyTurnAndReturnTrueIfNotStuck(VNT::Cancellation::Token const& token);
    bool isStuck() const;
    bool isNestedCallFromSameThread() const;
    CandidateService getCurrentCandidate() const;
    bool haveCurrentCandidate() const;
    // Publishes the turn holder's candidate; the calling thread becomes its owner.
    void setCandidate(CandidateService candidate);
    // The candidate answered: the gateway is stuck to it from now on.
    void succeededWithCurrentCandidate();
    // Releases the candidate and the turn for the next waiting call.
    void failedWithCurrentCandidate();
    // Releases the turn.
    void endAttempt();

private:
    // Caller holds the mutex; empty while the call has to wait.
    std::optional<bool> tryTakeTurn();
    void releaseTurnAndNotify();

    std::shared_ptr<IFailedServices> m_failedServices;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    CandidateTiming m_timing;
    mutable std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    CandidateService m_candidate;
    bool m_stuck = false;
    bool m_attemptInProgress = false;
    std::thread::id m_owner;
};

} // namespace VNT::ClientCommunications
