/*
 * Picks the endpoint of each attempt of one call, while the gateway's factory holds the turn and
 * the sticky candidate shared by its calls. While nothing has stuck, a call holding the turn tries
 * the finder's services and records each candidate it starts in the factory. Once an endpoint has
 * stuck, the lists hold only the factory's candidate. cleanup runs before each next and on
 * destruction; it ends the turn and reports the current candidate as failed.
 */
#include "IndefinitelyStickyPolicyCandidateFinder.h"

namespace VNT::ClientCommunications {

IndefinitelyStickyPolicyCandidateFinder::IndefinitelyStickyPolicyCandidateFinder(
    std::shared_ptr<IndefinitelyStickyPolicyCandidateFinderFactory> factory, std::shared_ptr<IServiceFinder> finder,
    std::shared_ptr<IFailedServices> failedServices, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
    CandidateTiming const& timing)
    : m_factory(std::move(factory)), m_finder(std::move(finder)), m_logger(logger),
      m_selector(std::move(failedServices), std::move(logger), timing.waitUntil, timing.clock)
{
}

IndefinitelyStickyPolicyCandidateFinder::~IndefinitelyStickyPolicyCandidateFinder()
{
    cleanup();
}

CandidateService IndefinitelyStickyPolicyCandidateFinder::next(VNT::Cancellation::Token token)
{
    // An earlier candidate of this call failed: report it and give back the turn before waiting
    // again.
    cleanup();
    m_haveTurn = m_factory->waitForMyTurnAndReturnTrueIfNotStuck(token);
    ensureNextCandidateServicesAreSet(token);
    CandidateService candidate = m_selector.selectNextCandidateAndStartAttempt(token);
    // Out of candidates while holding the turn: end the turn now instead of at destruction.
    if (m_haveTurn && !candidate.service)
        cleanup();
    else if (m_haveTurn && m_fromFinder)
        m_factory->setCandidate(candidate);
    return candidate;
}

void IndefinitelyStickyPolicyCandidateFinder::succeededWithCurrentCandidate()
{
    m_selector.attemptSucceeded();
    if (!m_haveTurn)
        return;
    // Cleared first so that the destructor's cleanup does not report this candidate as failed.
    m_haveTurn = false;
    m_factory->succeededWithCurrentCandidate();
}

void IndefinitelyStickyPolicyCandidateFinder::cleanup()
{
    if (!m_haveTurn)
        return;
    m_haveTurn = false;
    // No candidate was recorded under this turn, so there is nothing to report: just end the turn.
    if (!m_factory->haveCurrentCandidate()) {
        m_factory->endAttempt();
        return;
    }
    // A nested call that ran out of candidates has none of its own to report.
    if (m_selector.hasCurrentCandidate())
        m_selector.attemptFailed();
    if (m_fromFinder)
        m_factory->failedWithCurrentCandidate();
}

void IndefinitelyStickyPolicyCandidateFinder::ensureNextCandidateServicesAreSet(VNT::Cancellation::Token const& token)
{
    // Only the call holding the turn queries the finder, and not a nested call from its own
    // thread.
    if (!m_listsSet && m_haveTurn && !m_factory->isNestedCallFromSameThread()) {
        std::shared_ptr<IFoundServices> const found = m_finder->Find(token);
        setLocalAndRemoteServices(found->getLocalServices(), found->getRemoteServices());
        m_fromFinder = true;
        m_listsSet = true;
        return;
    }
    // Lists from the finder stay while this call holds the turn.
    if (m_listsSet && (!m_fromFinder || m_haveTurn))
        return;
    setServicesFromStickyCandidate();
}

void IndefinitelyStickyPolicyCandidateFinder::setServicesFromStickyCandidate()
{
    CandidateService const sticky = m_factory->getCurrentCandidate();
    ServiceList const one = sticky.service ? ServiceList{sticky.service} : ServiceList{};
    // The one service goes on the datacenter side recorded with it; with no sticky service both
    // lists stay empty.
    if (sticky.isLocalDc)
        setLocalAndRemoteServices(one, {});
    else
        setLocalAndRemoteServices({}, one);
    // The sticky endpoint may have been attempted by this call before it stuck.
    if (m_fromFinder && m_factory->isStuck())
        m_selector.cleanAttemptedServiceIds();
    m_fromFinder = false;
    m_listsSet = true;
}

void IndefinitelyStickyPolicyCandidateFinder::setLocalAndRemoteServices(ServiceList const& local,
                                                                        ServiceList const& remote)
{
    m_selector.setLocalServices(local);
    m_selector.setRemoteServices(remote);
}

} // namespace VNT::ClientCommunications
