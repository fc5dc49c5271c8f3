#pragma once
// Chooses the endpoints of one call: local before remote, endpoints without
// a live failure record before the others, and when every endpoint failed
// recently the one that may be tried soonest, after waiting for it. Each
// endpoint is chosen at most once per selector. Used by one call at a time;
// no lock, and its waits hold none.
#include "CandidateService.h"
#include "ClockAndRandom.h"
#include "IFailedServices.h"
#include "IFoundServices.h"

#include "ILogger.h"
#include "Token.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace VNT::ClientCommunications {

class NextCandidateSelector
{
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // Returns once the time point is reached; throws the token's
    // cancellation exception when it is cancelled first.
    using WaitUntil = std::function<void(TimePoint, VNT::Cancellation::Token const&)>;

    // The clock must be the one the registry and the wait function read.
    NextCandidateSelector(std::shared_ptr<IFailedServices> failedServices,
                          std::shared_ptr<VNT::LibraryLogger::ILogger> logger, WaitUntil waitUntil,
                          Clock clock = systemClock());
    // A candidate still current is reported as failed.
    virtual ~NextCandidateSelector();
    NextCandidateSelector(NextCandidateSelector const&) = delete;
    NextCandidateSelector& operator=(NextCandidateSelector const&) = delete;

    // Sleeps on the system clock in slices of at most 250 ms, testing the
    // token before each; a time point already reached returns at once.
    static void defaultWaitUntil(TimePoint timePoint, VNT::Cancellation::Token const& token);

    void setLocalServices(ServiceList const& services);
    void setRemoteServices(ServiceList const& services);

    // Reports the current candidate (if any) as failed, chooses the next
    // one and waits out its retry time. Empty service: none is left.
    CandidateService selectNextCandidateAndStartAttempt(VNT::Cancellation::Token const& token);
    // The current candidate failed and is to be tried again, after its
    // retry time. The outcome operations throw std::logic_error without a
    // current candidate.
    void startAnotherAttemptWithCurrentCandidate(VNT::Cancellation::Token const& token) const;
    void attemptSucceeded();
    void attemptFailed();
    // Endpoints attempted before whose failure record is gone may be chosen again.
    void cleanAttemptedServiceIds();
    bool hasCurrentCandidate() const;

private:
    struct Choice
    {
        CandidateService candidate;
        FailedServiceInfo info;
    };

    void selectNextCandidate();
    // Ends the walk with true when a service without a live record is chosen.
    bool walk(ServiceList const& services, bool isLocalDc, Choice& fallback);
    void startAttempt(VNT::Cancellation::Token const& token) const;
    void verifyHaveCurrentCandidate() const;
    void cleanup() const;

    std::shared_ptr<IFailedServices> m_failedServices;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    WaitUntil m_waitUntil;
    Clock m_clock;
    ServiceList m_localServices;
    ServiceList m_remoteServices;
    std::set<std::string> m_attemptedServiceIds;
    CandidateService m_currentCandidate;
};

// How the selectors that a candidate-finder factory makes wait and read the
// time; tests replace both to run in milliseconds.
struct CandidateTiming
{
    NextCandidateSelector::WaitUntil waitUntil = NextCandidateSelector::defaultWaitUntil;
    Clock clock = systemClock();
};

} // namespace VNT::ClientCommunications
