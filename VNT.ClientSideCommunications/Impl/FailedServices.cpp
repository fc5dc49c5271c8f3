/*
 * Tracks failed services by id under one mutex: failed makes a record with its own delay iterator
 * on the first failure and moves its retry time forward, succeeded drops it, and find reports a
 * copy unless the record has expired. A maintenance thread, started in the constructor, holds the
 * same mutex except while waiting and erases expired records once per retention period.
 */
#include "FailedServices.h"

#include "SaturatingCounter.h"

#include <algorithm>

namespace VNT::ClientCommunications {

namespace {

constexpr std::chrono::microseconds kShortestWait{1000};

} // namespace

FailedServices::Record::Record(std::unique_ptr<IRetryDelayIterator> delays, bool isLocalDc)
    : m_delays(std::move(delays)), m_isLocalDc(isLocalDc)
{
}

void FailedServices::Record::failed(TimePoint now)
{
    // Each failure adds the iterator's next delay to now; with 1 s and 30 s, successive failures
    // set the retry 1, 2, then 4 s ahead.
    m_nextRetryTime = now + m_delays->Next();
    m_failureCount = saturatingIncrement(m_failureCount);
}

bool FailedServices::Record::expired(std::chrono::microseconds retention, TimePoint now) const
{
    // Example: a retry time at 5 s with a 60 s retention expires only once now passes 65 s.
    return m_nextRetryTime + retention < now;
}

FailedServiceInfo FailedServices::Record::snapshot() const
{
    return {.found = true, .isLocalDc = m_isLocalDc, .nextRetryTime = m_nextRetryTime, .failureCount = m_failureCount};
}

FailedServices::FailedServices(std::shared_ptr<IRetryDelayIteratorFactory> delayIteratorFactory,
                               std::chrono::microseconds retention, Clock clock)
    : m_delayIteratorFactory(std::move(delayIteratorFactory)), m_retention(retention), m_clock(std::move(clock))
{
    // Started in the constructor body, after every member the thread uses has been built.
    m_maintenance = std::thread([this] { maintain(); });
}

FailedServices::~FailedServices()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The stop flag is set under the mutex before notifying, so the waiting predicate cannot miss
    // it.
    m_maintenance.join();
}

FailedServiceInfo FailedServices::find(std::string const& serviceId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const record = m_records.find(serviceId);
    if (record == m_records.end() || record->second->expired(m_retention, m_clock()))
        return {};
    return record->second->snapshot();
}

void FailedServices::failed(std::string const& serviceId, bool isLocalDc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<Record>& record = m_records[serviceId];
    // isLocalDc is taken from the first failure only; later calls keep the stored value.
    if (!record)
        record = std::make_shared<Record>(m_delayIteratorFactory->create(), isLocalDc);
    record->failed(m_clock());
}

void FailedServices::succeeded(std::string const& serviceId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.erase(serviceId);
}

void FailedServices::maintain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    TimePoint lastSweep = m_clock();
    while (!m_stop) {
        TimePoint const now = m_clock();
        if (now >= lastSweep + m_retention) {
            sweep(now);
            lastSweep = now;
        }
        // The wait is measured on the real clock; an injected clock that
        // stands still only makes the thread look again one period later.
        // The floor keeps a zero retention from spinning.
        auto const wait =
            std::max<std::chrono::system_clock::duration>(lastSweep + m_retention - m_clock(), kShortestWait);
        m_wake.wait_for(lock, wait, [this] { return m_stop; });
    }
}

void FailedServices::sweep(TimePoint now)
{
    std::erase_if(m_records, [&](auto const& entry) { return entry.second->expired(m_retention, now); });
}

} // namespace VNT::ClientCommunications
