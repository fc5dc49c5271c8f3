/*
 * Coordinates failover for one gateway under the indefinitely sticky policy, for all the calls
 * that create() builds. A call takes the turn through waitForMyTurnAndReturnTrueIfNotStuck and
 * publishes its candidate with setCandidate. failedWithCurrentCandidate or endAttempt passes the
 * turn on, while succeededWithCurrentCandidate marks the gateway stuck and keeps that candidate.
 * One mutex guards all the state, and each change that can end a wait is followed by notify_all
 * outside the lock.
 */
#include "IndefinitelyStickyPolicyCandidateFinderFactory.h"

#include "IndefinitelyStickyPolicyCandidateFinder.h"

namespace VNT::ClientCommunications {

namespace {

constexpr std::chrono::milliseconds kTurnWaitSlice{250};

} // namespace

IndefinitelyStickyPolicyCandidateFinderFactory::IndefinitelyStickyPolicyCandidateFinderFactory(
    std::shared_ptr<IFailedServices> failedServices, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
    CandidateTiming timing)
    : m_failedServices(std::move(failedServices)), m_logger(std::move(logger)), m_timing(std::move(timing))
{
}

std::unique_ptr<ICandidateServiceFinder>
IndefinitelyStickyPolicyCandidateFinderFactory::create(std::shared_ptr<IServiceFinder> finder)
{
    return std::make_unique<IndefinitelyStickyPolicyCandidateFinder>(shared_from_this(), std::move(finder),
                                                                     m_failedServices, m_logger, m_timing);
}

bool IndefinitelyStickyPolicyCandidateFinderFactory::waitForMyTurnAndReturnTrueIfNotStuck(
    VNT::Cancellation::Token const& token)
{
    // The predicate runs under this lock, so testing and taking the turn in tryTakeTurn is one
    // step: two waiters cannot both see that no attempt is in progress.
    std::unique_lock<std::mutex> lock(m_mutex);
    bool notStuck = false;
    // Returns true only once tryTakeTurn gives an answer. notStuck carries that answer out, since
    // wait_until passes back only the predicate's result.
    auto const decided = [&] {
        std::optional<bool> const turn = tryTakeTurn();
        notStuck = turn.value_or(false);
        return turn.has_value();
    };
    for (;;) {
        // The predicate is tested before any wait, so a free turn is taken at once. Otherwise the
        // slice runs on through notifications that leave the predicate false; a call waiting 600
        // ms checks the token at about 250 and 500 ms.
        if (m_turnChanged.wait_until(lock, std::chrono::steady_clock::now() + kTurnWaitSlice, decided))
            return notStuck;
        token.throwExceptionIfCancelled();
    }
}

std::optional<bool> IndefinitelyStickyPolicyCandidateFinderFactory::tryTakeTurn()
{
    // A stuck gateway answers false before anything else, even to the thread that owns the
    // candidate.
    if (m_stuck)
        return false;
    if (!m_attemptInProgress) {
        m_attemptInProgress = true;
        return true;
    }
    // A nested call from the owning thread gets the turn again instead of waiting on itself
    // forever.
    if (m_owner == std::this_thread::get_id())
        return true;
    return std::nullopt;
}

bool IndefinitelyStickyPolicyCandidateFinderFactory::isStuck() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stuck;
}

bool IndefinitelyStickyPolicyCandidateFinderFactory::isNestedCallFromSameThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A default thread id matches no thread, so this is false once the owner has been cleared.
    return m_owner == std::this_thread::get_id();
}

CandidateService IndefinitelyStickyPolicyCandidateFinderFactory::getCurrentCandidate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_candidate;
}

bool IndefinitelyStickyPolicyCandidateFinderFactory::haveCurrentCandidate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_candidate.service != nullptr;
}

void IndefinitelyStickyPolicyCandidateFinderFactory::setCandidate(CandidateService candidate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_candidate = std::move(candidate);
    m_owner = std::this_thread::get_id();
}

void IndefinitelyStickyPolicyCandidateFinderFactory::succeededWithCurrentCandidate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stuck)
            return;
        // Later successes stop at the check above. The candidate is kept as the sticky endpoint,
        // and waiters wake to find the gateway stuck.
        m_stuck = true;
        m_attemptInProgress = false;
        m_owner = {};
    }
    m_turnChanged.notify_all();
}

void IndefinitelyStickyPolicyCandidateFinderFactory::failedWithCurrentCandidate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Candidate and owner are cleared before the turn is released, so the next holder never
        // sees the failed endpoint as current.
        m_candidate = {};
        m_owner = {};
    }
    releaseTurnAndNotify();
}

void IndefinitelyStickyPolicyCandidateFinderFactory::endAttempt()
{
    // Unlike failedWithCurrentCandidate, this leaves the candidate and its owner as they are.
    releaseTurnAndNotify();
}

void IndefinitelyStickyPolicyCandidateFinderFactory::releaseTurnAndNotify()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attemptInProgress = false;
    }
    m_turnChanged.notify_all();
}

} // namespace VNT::ClientCommunications
