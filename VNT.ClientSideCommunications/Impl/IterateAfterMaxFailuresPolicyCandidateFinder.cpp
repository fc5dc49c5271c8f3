/*
 * Picks the endpoint for each attempt of one call. Each next() first reports the previous attempt
 * as failed, then reads a snapshot of the factory's shared state. While the shared candidate has
 * no success on record, it is retried up to maxFailures; after that the finder's endpoints are
 * walked and the pick is published as the new shared candidate. Once it has succeeded it is
 * reused, but a remote one with at least 50 successes makes the call probe a local endpoint first.
 */
#include "IterateAfterMaxFailuresPolicyCandidateFinder.h"

#include "SaturatingCounter.h"

namespace VNT::ClientCommunications {

namespace {

// A remote shared candidate that has answered this often in a row makes
// each new call probe a local endpoint first.
constexpr int kSuccessesBeforeProbingLocal = 50;

} // namespace

IterateAfterMaxFailuresPolicyCandidateFinder::IterateAfterMaxFailuresPolicyCandidateFinder(
    std::shared_ptr<Factory> factory, std::shared_ptr<IServiceFinder> finder,
    std::shared_ptr<IFailedServices> failedServices, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
    CandidateTiming const& timing)
    : m_factory(std::move(factory)), m_finder(std::move(finder)), m_logger(logger),
      m_selector(std::move(failedServices), std::move(logger), timing.waitUntil, timing.clock)
{
}

IterateAfterMaxFailuresPolicyCandidateFinder::~IterateAfterMaxFailuresPolicyCandidateFinder()
{
    cleanup();
}

CandidateService IterateAfterMaxFailuresPolicyCandidateFinder::next(VNT::Cancellation::Token token)
{
    // Read before reportFailure, which clears the flag: a call whose probe just failed goes back
    // to the shared candidate rather than probing again.
    bool const wasFallback = m_currentIsFallback;
    // A candidate still current here means its attempt did not succeed, since success clears it.
    if (m_current.service)
        reportFailure();
    // Taken after the report, so the counts include this call's failure.
    Factory::SharedState const state = m_factory->snapshot();
    // A failure of the shared candidate resets sharedSuccesses to 0, so one failure sends every
    // call back to this path.
    if (state.sharedSuccesses < 1)
        return selectWithoutProvenCandidate(state, token);
    return selectWithProvenCandidate(state, wasFallback, token);
}

CandidateService
IterateAfterMaxFailuresPolicyCandidateFinder::selectWithoutProvenCandidate(Factory::SharedState const& state,
                                                                           VNT::Cancellation::Token const& token)
{
    if (m_current.service)
        return m_failures < m_factory->maxFailures() ? selectCurrentCandidateAgain(token) : selectNewCandidate(token);
    // A call's first attempt joins the shared candidate only while it is below the failure limit.
    if (state.candidate.service && state.sharedFailures < m_factory->maxFailures())
        return selectExistingCandidate(state, token);
    return selectNewCandidate(token);
}

CandidateService IterateAfterMaxFailuresPolicyCandidateFinder::selectWithProvenCandidate(
    Factory::SharedState const& state, bool wasFallback, VNT::Cancellation::Token const& token)
{
    bool const probe =
        !wasFallback && !state.candidate.isLocalDc && state.sharedSuccesses >= kSuccessesBeforeProbingLocal;
    if (probe) {
        // A probe endpoint that other calls already use is reused while it is under the limit.
        if (state.fallbackCandidate.service && state.fallbackFailures < m_factory->maxFailures())
            return selectExistingFallbackCandidate(state, token);
        CandidateService probed = selectNewFallbackCandidate(token);
        // With no local endpoint to probe, the call keeps to the shared candidate.
        if (probed.service)
            return probed;
    }
    return selectExistingCandidate(state, token);
}

void IterateAfterMaxFailuresPolicyCandidateFinder::succeededWithCurrentCandidate()
{
    // The factory is told through the path that matches how the candidate was chosen. Clearing
    // m_current keeps the destructor from counting this attempt as failed.
    m_selector.attemptSucceeded();
    if (m_currentIsFallback) {
        m_currentIsFallback = false;
        m_factory->fallbackSucceededWithCandidate(m_current);
    } else {
        m_factory->succeededWithCandidate(m_current);
    }
    m_current = {};
    m_failures = 0;
}

void IterateAfterMaxFailuresPolicyCandidateFinder::reportFailure()
{
    // Counted here first. The factory raises the count to the shared count while the candidate is
    // still shared, and otherwise leaves it as is.
    m_failures = saturatingIncrement(m_failures);
    if (m_currentIsFallback) {
        m_currentIsFallback = false;
        m_factory->fallbackFailedWithCandidate(m_current, m_failures);
    } else {
        m_factory->failedWithCandidate(m_current, m_failures);
    }
}

CandidateService
IterateAfterMaxFailuresPolicyCandidateFinder::selectExistingCandidate(Factory::SharedState const& state,
                                                                      VNT::Cancellation::Token const& token)
{
    // The call takes over the shared count, so a limit reached by other calls holds here too.
    m_failures = state.sharedFailures;
    // Same endpoint id as the shared one: the attempt restarts without touching the selector's
    // lists.
    if (m_current.service && state.candidateIsSharedCandidate(m_current)) {
        m_selector.startAnotherAttemptWithCurrentCandidate(token);
        return m_current;
    }
    // The shared candidate has answered since this call tried it.
    if (m_current.service && state.sharedSuccesses > 0)
        m_selector.cleanAttemptedServiceIds();
    // The selector's lists are cut down to the shared endpoint alone.
    setServicesFromCandidate(state.candidate);
    m_current = m_selector.selectNextCandidateAndStartAttempt(token);
    return m_current;
}

CandidateService
IterateAfterMaxFailuresPolicyCandidateFinder::selectCurrentCandidateAgain(VNT::Cancellation::Token const& token) const
{
    m_selector.startAnotherAttemptWithCurrentCandidate(token);
    return m_current;
}

CandidateService IterateAfterMaxFailuresPolicyCandidateFinder::selectNewCandidate(VNT::Cancellation::Token const& token)
{
    // The finder is asked at most once per call; later walks reuse its lists.
    ensureFinderWasCalled(token);
    setLocalAndRemoteServicesInSelector(m_localServices, m_remoteServices);
    m_current = m_selector.selectNextCandidateAndStartAttempt(token);
    m_failures = 0;
    // Publishing resets the shared failures and successes, so the new endpoint starts unproven for
    // every call.
    m_factory->setNewSharedCandidate(m_current, 0);
    return m_current;
}

CandidateService
IterateAfterMaxFailuresPolicyCandidateFinder::selectExistingFallbackCandidate(Factory::SharedState const& state,
                                                                              VNT::Cancellation::Token const& token)
{
    setLocalAndRemoteServicesInSelector({state.fallbackCandidate.service}, {});
    m_current = m_selector.selectNextCandidateAndStartAttempt(token);
    m_failures = state.fallbackFailures;
    m_factory->setNewSharedFallbackCandidate(m_current, m_failures);
    m_currentIsFallback = true;
    return m_current;
}

CandidateService
IterateAfterMaxFailuresPolicyCandidateFinder::selectNewFallbackCandidate(VNT::Cancellation::Token const& token)
{
    ensureFinderWasCalled(token);
    // Only endpoints of the local datacenter are probed.
    setLocalAndRemoteServicesInSelector(m_localServices, {});
    m_current = m_selector.selectNextCandidateAndStartAttempt(token);
    m_failures = 0;
    m_factory->setNewSharedFallbackCandidate(m_current, 0);
    // Set only when something was selected. An empty pick is still published, which clears the
    // shared probe, and the caller then returns to the shared candidate.
    m_currentIsFallback = m_current.service != nullptr;
    return m_current;
}

void IterateAfterMaxFailuresPolicyCandidateFinder::ensureFinderWasCalled(VNT::Cancellation::Token const& token)
{
    if (m_finderCalled)
        return;
    // If Find throws, the flag stays false and the next selection asks the finder again.
    std::shared_ptr<IFoundServices> const found = m_finder->Find(token);
    m_localServices = found->getLocalServices();
    m_remoteServices = found->getRemoteServices();
    m_finderCalled = true;
}

void IterateAfterMaxFailuresPolicyCandidateFinder::setServicesFromCandidate(CandidateService const& candidate)
{
    // An empty candidate leaves both lists empty.
    ServiceList const one = candidate.service ? ServiceList{candidate.service} : ServiceList{};
    if (candidate.isLocalDc)
        setLocalAndRemoteServicesInSelector(one, {});
    else
        setLocalAndRemoteServicesInSelector({}, one);
}

void IterateAfterMaxFailuresPolicyCandidateFinder::setLocalAndRemoteServicesInSelector(ServiceList const& local,
                                                                                       ServiceList const& remote)
{
    m_selector.setLocalServices(local);
    m_selector.setRemoteServices(remote);
}

void IterateAfterMaxFailuresPolicyCandidateFinder::cleanup()
{
    if (!m_current.service)
        return;
    // Counts as a failed attempt, in both the shared state and the selector.
    reportFailure();
    m_selector.attemptFailed();
    m_current = {};
    m_failures = 0;
}

} // namespace VNT::ClientCommunications
