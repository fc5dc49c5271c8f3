#pragma once
// Stand-ins for the failover tests: services named by id, a finder that
// returns fixed lists in a fixed order, a clock that tests move by hand and
// a wait that moves it instead of sleeping.
#include "ClockAndRandom.h"
#include "IServiceFinder.h"
#include "NextCandidateSelector.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

using VNT::ClientCommunications::ServiceList;

// A service with this id, at "http://<id>/".
std::shared_ptr<VNT::ClientCommunications::IService> makeService(std::string const& id);
ServiceList makeServices(std::vector<std::string> const& ids);
std::vector<std::string> idsOf(ServiceList const& services);

// Starts at an arbitrary fixed time; any thread may read it.
class ManualClock
{
public:
    VNT::ClientCommunications::Clock clock();
    std::chrono::system_clock::time_point now() const;
    void advance(std::chrono::microseconds step);
    void set(std::chrono::system_clock::time_point point);

private:
    std::atomic<long long> m_micros{1'700'000'000'000'000LL};
};

// Records each time point waited for and moves the clock there at once.
class RecordingWait
{
public:
    explicit RecordingWait(ManualClock& clock) : m_clock(clock) {}
    VNT::ClientCommunications::NextCandidateSelector::WaitUntil function();
    std::vector<std::chrono::system_clock::time_point> waits() const;

private:
    ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::system_clock::time_point> m_waits;
};

// Returns the same local and remote lists, in their order, on every Find;
// counts the calls and throws whatever `failure` throws when it is set.
class FixedFinder : public VNT::ClientCommunications::IServiceFinder
{
public:
    FixedFinder(ServiceList local, ServiceList remote);
    std::shared_ptr<VNT::ClientCommunications::IFoundServices> Find(VNT::Cancellation::Token token) override;
    std::shared_ptr<VNT::ClientCommunications::IFoundServices>
    Find(std::shared_ptr<VNT::ClientCommunications::IRootRequestMetaData> metaData,
         VNT::Cancellation::Token token) override;

    std::function<void()> failure;
    std::atomic<int> calls{0};

private:
    ServiceList m_local;
    ServiceList m_remote;
};

} // namespace zvtest
