/*
 * Holds the state shared by the calls of one executor under the iterate-after-max-failures policy.
 * Calls read a copy through snapshot() and report back through the set, succeeded and failed
 * methods, each of which takes the mutex. A decision made on a copy can be overtaken by another
 * call's report. Endpoints are compared by id, and a success or failure resets the other's count.
 */
#include "IterateAfterMaxFailuresPolicyCandidateFinderFactory.h"

#include "IterateAfterMaxFailuresPolicyCandidateFinder.h"
#include "SaturatingCounter.h"

#include <algorithm>

namespace VNT::ClientCommunications {

namespace {

bool sameService(CandidateService const& one, CandidateService const& other)
{
    // True only when both hold a service with the same id, so two empty candidates never match.
    return one.service && other.service && one.service->getId() == other.service->getId();
}

} // namespace

bool IterateAfterMaxFailuresPolicyCandidateFinderFactory::SharedState::candidateIsSharedCandidate(
    CandidateService const& other) const
{
    return sameService(candidate, other);
}

bool IterateAfterMaxFailuresPolicyCandidateFinderFactory::SharedState::candidateIsSharedFallbackCandidate(
    CandidateService const& other) const
{
    return sameService(fallbackCandidate, other);
}

IterateAfterMaxFailuresPolicyCandidateFinderFactory::IterateAfterMaxFailuresPolicyCandidateFinderFactory(
    int maxFailures, std::shared_ptr<IFailedServices> failedServices,
    std::shared_ptr<VNT::LibraryLogger::ILogger> logger, CandidateTiming timing)
    : m_maxFailures(maxFailures), m_failedServices(std::move(failedServices)), m_logger(std::move(logger)),
      m_timing(std::move(timing))
{
}

std::unique_ptr<ICandidateServiceFinder>
IterateAfterMaxFailuresPolicyCandidateFinderFactory::create(std::shared_ptr<IServiceFinder> finder)
{
    // shared_from_this needs this factory to be owned by a shared_ptr, as MakeExecutor does, and
    // each call keeps the factory alive.
    return std::make_unique<IterateAfterMaxFailuresPolicyCandidateFinder>(shared_from_this(), std::move(finder),
                                                                          m_failedServices, m_logger, m_timing);
}

int IterateAfterMaxFailuresPolicyCandidateFinderFactory::maxFailures() const
{
    return m_maxFailures;
}

IterateAfterMaxFailuresPolicyCandidateFinderFactory::SharedState
IterateAfterMaxFailuresPolicyCandidateFinderFactory::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller decides without holding the lock.
    return m_state;
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::setNewSharedCandidate(CandidateService const& candidate,
                                                                                int failures)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.candidate = candidate;
    m_state.sharedFailures = failures;
    // A new shared candidate starts with no successes, so it stays unproven until a success is
    // reported for it.
    m_state.sharedSuccesses = 0;
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::setNewSharedFallbackCandidate(
    CandidateService const& candidate, int failures)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.fallbackCandidate = candidate;
    // The main shared candidate and its counts are left as they are.
    m_state.fallbackFailures = failures;
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::succeededWithCandidate(CandidateService const& candidate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    updateSuccessfulCandidate(candidate);
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::fallbackSucceededWithCandidate(
    CandidateService const& candidate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    updateSuccessfulCandidate(candidate);
    // The probed endpoint has just become the shared candidate, so the probe slot is emptied.
    if (m_state.candidateIsSharedFallbackCandidate(candidate)) {
        m_state.fallbackCandidate = {};
        m_state.fallbackFailures = 0;
    }
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::failedWithCandidate(CandidateService const& candidate,
                                                                              int& failures)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A report about an endpoint that is no longer shared is dropped, so a slow call cannot count
    // against its replacement.
    if (!m_state.candidateIsSharedCandidate(candidate))
        return;
    updateNumberOfFailures(m_state.sharedFailures, failures);
    // A failure ends the success run, making the candidate unproven again.
    m_state.sharedSuccesses = 0;
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::fallbackFailedWithCandidate(CandidateService const& candidate,
                                                                                      int& failures)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state.candidateIsSharedFallbackCandidate(candidate))
        updateNumberOfFailures(m_state.fallbackFailures, failures);
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::updateSuccessfulCandidate(CandidateService const& candidate)
{
    // The same endpoint adds one success. Any other endpoint takes its place with a count of 1,
    // such as a probed local endpoint replacing a remote one.
    if (m_state.candidateIsSharedCandidate(candidate)) {
        m_state.sharedSuccesses = saturatingIncrement(m_state.sharedSuccesses);
    } else {
        m_state.candidate = candidate;
        m_state.sharedSuccesses = 1;
    }
    m_state.sharedFailures = 0;
}

void IterateAfterMaxFailuresPolicyCandidateFinderFactory::updateNumberOfFailures(int& stored, int& failures)
{
    // Stored 2 with the call's 1 gives 3 for both; stored 0 with the call's 4 gives 4 for both.
    // Each report adds at least one, so two calls failing at once raise the stored count twice.
    stored = std::max(saturatingIncrement(stored), failures);
    failures = stored;
}

} // namespace VNT::ClientCommunications
