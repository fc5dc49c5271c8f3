/*
 * Picks which service to call next from a local and a remote list, using the shared failure
 * records to prefer or delay services. Each selectNextCandidateAndStartAttempt counts any
 * candidate still in hand as failed, picks a new one and waits out its retry time. The caller then
 * reports attemptSucceeded or attemptFailed, or retries the same service with
 * startAnotherAttemptWithCurrentCandidate. A candidate still held at destruction is recorded as
 * failed.
 */
#include "NextCandidateSelector.h"

#include "LogMessage.h"

#include <stdexcept>
#include <thread>

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;

namespace {

// Cancellation is checked between slices, so a cancel is seen within about a quarter second.
constexpr std::chrono::microseconds kWaitSlice{250000};

// Retry soonest, then the fewest failures, then a service recorded as local.
bool isBetter(FailedServiceInfo const& info, FailedServiceInfo const& than)
{
    // Example: equal retry times with 3 and 1 failures pick the second; a full tie returns false,
    // so the service met first, with local walked before remote, stays.
    if (info.nextRetryTime != than.nextRetryTime)
        return info.nextRetryTime < than.nextRetryTime;
    if (info.failureCount != than.failureCount)
        return info.failureCount < than.failureCount;
    return info.isLocalDc && !than.isLocalDc;
}

} // namespace

NextCandidateSelector::NextCandidateSelector(std::shared_ptr<IFailedServices> failedServices,
                                             std::shared_ptr<ILogger> logger, WaitUntil waitUntil, Clock clock)
    : m_failedServices(std::move(failedServices)), m_logger(std::move(logger)), m_waitUntil(std::move(waitUntil)),
      m_clock(std::move(clock))
{
}

NextCandidateSelector::~NextCandidateSelector()
{
    cleanup();
}

void NextCandidateSelector::defaultWaitUntil(TimePoint timePoint, VNT::Cancellation::Token const& token)
{
    for (;;) {
        auto const remaining = timePoint - std::chrono::system_clock::now();
        // A time already past returns at once, even if the token is cancelled.
        if (remaining <= std::chrono::system_clock::duration::zero())
            return;
        token.throwExceptionIfCancelled();
        std::this_thread::sleep_for(std::min<std::chrono::system_clock::duration>(remaining, kWaitSlice));
    }
}

void NextCandidateSelector::setLocalServices(ServiceList const& services)
{
    m_localServices = services;
}

void NextCandidateSelector::setRemoteServices(ServiceList const& services)
{
    m_remoteServices = services;
}

CandidateService NextCandidateSelector::selectNextCandidateAndStartAttempt(VNT::Cancellation::Token const& token)
{
    selectNextCandidate();
    if (m_currentCandidate.service)
        startAttempt(token);
    return m_currentCandidate;
}

void NextCandidateSelector::startAnotherAttemptWithCurrentCandidate(VNT::Cancellation::Token const& token) const
{
    verifyHaveCurrentCandidate();
    // The earlier try is recorded as failed, but the service is not marked attempted, so it
    // remains the candidate.
    m_failedServices->failed(m_currentCandidate.service->getId(), m_currentCandidate.isLocalDc);
    startAttempt(token);
}

void NextCandidateSelector::attemptSucceeded()
{
    verifyHaveCurrentCandidate();
    m_failedServices->succeeded(m_currentCandidate.service->getId());
    m_currentCandidate = {};
}

void NextCandidateSelector::attemptFailed()
{
    verifyHaveCurrentCandidate();
    m_failedServices->failed(m_currentCandidate.service->getId(), m_currentCandidate.isLocalDc);
    m_attemptedServiceIds.insert(m_currentCandidate.service->getId());
    m_currentCandidate = {};
}

void NextCandidateSelector::cleanAttemptedServiceIds()
{
    std::erase_if(m_attemptedServiceIds, [this](std::string const& id) { return !m_failedServices->find(id).found; });
}

bool NextCandidateSelector::hasCurrentCandidate() const
{
    return m_currentCandidate.service != nullptr;
}

void NextCandidateSelector::selectNextCandidate()
{
    if (m_currentCandidate.service)
        attemptFailed();
    Choice fallback;
    // The first never-failed service ends the search at once; otherwise the fallback holds the
    // best failed service of both lists. If every service was attempted, the fallback stays empty
    // and so does the candidate.
    if (walk(m_localServices, true, fallback) || walk(m_remoteServices, false, fallback))
        return;
    m_currentCandidate = fallback.candidate;
}

bool NextCandidateSelector::walk(ServiceList const& services, bool isLocalDc, Choice& fallback)
{
    for (std::shared_ptr<IService> const& service : services) {
        std::string const id = service->getId();
        if (m_attemptedServiceIds.contains(id))
            continue;
        FailedServiceInfo const info = m_failedServices->find(id);
        if (!info.found) {
            m_currentCandidate = {service, isLocalDc};
            return true;
        }
        if (!fallback.candidate.service || isBetter(info, fallback.info))
            fallback = {{service, isLocalDc}, info};
    }
    return false;
}

void NextCandidateSelector::startAttempt(VNT::Cancellation::Token const& token) const
{
    FailedServiceInfo const info = m_failedServices->find(m_currentCandidate.service->getId());
    TimePoint const now = m_clock();
    // No wait without a failure record or once the retry time has passed. Example: retry at now +
    // 1500 ms logs "Waiting 1500 milliseconds" and waits until then.
    if (!info.found || now >= info.nextRetryTime)
        return;
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(info.nextRetryTime - now).count();
    VNT::LibraryLogger::LogMessage(m_logger, __FILE__, __LINE__, __func__, ILogger::Debug, "Waiting ", ms,
                                   " milliseconds before trying to call ", m_currentCandidate.service->getEndpointUri(),
                                   " again.");
    // If the wait throws on cancellation, the candidate stays set, so the next selection or
    // destruction records it as failed.
    m_waitUntil(info.nextRetryTime, token);
}

void NextCandidateSelector::verifyHaveCurrentCandidate() const
{
    if (!m_currentCandidate.service)
        throw std::logic_error("NextCandidateSelector::verifyHaveCurrentCandidate: No candidate selected.");
}

void NextCandidateSelector::cleanup() const
{
    if (m_currentCandidate.service)
        m_failedServices->failed(m_currentCandidate.service->getId(), m_currentCandidate.isLocalDc);
}

} // namespace VNT::ClientCommunications
