#pragma once
// Failure records with growing retry delays. A record stops being reported
// once its retry time lies more than the retention period in the past, and
// a maintenance thread sweeps such records out once every retention period.
// The destructor stops and joins that thread at once, even mid-wait.
#include "ClockAndRandom.h"
#include "IFailedServices.h"
#include "IRetryDelayIteratorFactory.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace VNT::ClientCommunications {

class FailedServices : public IFailedServices
{
public:
    FailedServices(std::shared_ptr<IRetryDelayIteratorFactory> delayIteratorFactory,
                   std::chrono::microseconds retention, Clock clock = systemClock());
    ~FailedServices() override;
    FailedServices(FailedServices const&) = delete;
    FailedServices& operator=(FailedServices const&) = delete;

    FailedServiceInfo find(std::string const& serviceId) override;
    void failed(std::string const& serviceId, bool isLocalDc) override;
    void succeeded(std::string const& serviceId) override;

private:
    using TimePoint = std::chrono::system_clock::time_point;

    class Record
    {
    public:
        Record(std::unique_ptr<IRetryDelayIterator> delays, bool isLocalDc);
        void failed(TimePoint now);
        bool expired(std::chrono::microseconds retention, TimePoint now) const;
        FailedServiceInfo snapshot() const;

    private:
        std::unique_ptr<IRetryDelayIterator> m_delays;
        bool m_isLocalDc;
        TimePoint m_nextRetryTime{};
        int m_failureCount = 0;
    };

    void maintain();
    void sweep(TimePoint now);

    std::shared_ptr<IRetryDelayIteratorFactory> m_delayIteratorFactory;
    std::chrono::microseconds m_retention;
    Clock m_clock;
    std::condition_variable m_wake;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Record>> m_records;
    bool m_stop = false;
    std::thread m_maintenance;
};

} // namespace VNT::ClientCommunications
