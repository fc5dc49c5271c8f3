/*
 * Builds the test doubles that the failover tests use: services made from bare ids, a finder that
 * returns fixed local and remote lists, a clock moved by hand, and a wait that jumps that clock
 * instead of blocking. ManualClock keeps time as an atomic count of microseconds, and clock()
 * hands out a callable that reads it. RecordingWait shares one ManualClock, so each recorded wait
 * moves time forward before the caller reads the clock again. FixedFinder counts each Find and
 * runs its optional failure hook. It then wraps copies of its lists in OrderedFoundServices, which
 * reports local services ahead of remote ones.
 */
#include "FailoverTestSupport.h"

#include "IFoundServices.h"
#include "Service.h"
#include "ServiceDto.h"

namespace zvtest {

using namespace VNT::ClientCommunications;

namespace {

// Keeps list order, unlike the shuffling set, so tests can name the order.
class OrderedFoundServices : public IFoundServices
{
public:
    OrderedFoundServices(ServiceList local, ServiceList remote) : m_local(std::move(local)), m_remote(std::move(remote))
    {
    }
    ServiceList getAllServices() override
    {
        // Local services always come first, then remote ones: local {a, b} with remote {c} gives
        // {a, b, c}.
        ServiceList all = m_local;
        all.insert(all.end(), m_remote.begin(), m_remote.end());
        return all;
    }
    ServiceList getLocalServices() override { return m_local; }
    void AddLocalService(std::shared_ptr<IService> service) override { m_local.push_back(service); }
    void AddLocalServices(ServiceList const& services) override
    {
        m_local.insert(m_local.end(), services.begin(), services.end());
    }
    ServiceList getRemoteServices() override { return m_remote; }
    void AddRemoteService(std::shared_ptr<IService> service) override { m_remote.push_back(service); }
    void AddRemoteServices(ServiceList const& services) override
    {
        m_remote.insert(m_remote.end(), services.begin(), services.end());
    }
    void AddFoundServices(std::shared_ptr<IFoundServices> other) override
    {
        // Unlike the other Add methods, this replaces both lists with the other set's lists
        // instead of appending to them.
        m_local = other->getLocalServices();
        m_remote = other->getRemoteServices();
    }

private:
    ServiceList m_local;
    ServiceList m_remote;
};

} // namespace

std::shared_ptr<IService> makeService(std::string const& id)
{
    ServiceDto record;
    record.id = id;
    record.serviceName = "svc";
    record.endpointUrl = "http://" + id + "/";
    return Service::Create(record);
}

ServiceList makeServices(std::vector<std::string> const& ids)
{
    ServiceList services;
    for (std::string const& id : ids)
        services.push_back(makeService(id));
    return services;
}

std::vector<std::string> idsOf(ServiceList const& services)
{
    std::vector<std::string> ids;
    for (auto const& service : services)
        ids.push_back(service->getId());
    return ids;
}

Clock ManualClock::clock()
{
    // The callable captures this, so the ManualClock must outlive every Clock taken from it.
    return [this] { return now(); };
}

std::chrono::system_clock::time_point ManualClock::now() const
{
    return std::chrono::system_clock::time_point(std::chrono::microseconds(m_micros.load()));
}

void ManualClock::advance(std::chrono::microseconds step)
{
    m_micros += step.count();
}

void ManualClock::set(std::chrono::system_clock::time_point point)
{
    // duration_cast truncates any part finer than a microsecond, so now() may read slightly
    // earlier than the point that was set.
    m_micros = std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count();
}

NextCandidateSelector::WaitUntil RecordingWait::function()
{
    // The cancellation token is ignored, and the call returns at once without blocking.
    return [this](std::chrono::system_clock::time_point until, VNT::Cancellation::Token const&) {
        // The lock guards m_waits, because waits() may read it from another thread while a
        // selector is still waiting.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waits.push_back(until);
        // The clock only moves forward: a wait for a time already past is still recorded but
        // leaves the clock unchanged.
        if (until > m_clock.now())
            m_clock.set(until);
    };
}

std::vector<std::chrono::system_clock::time_point> RecordingWait::waits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waits;
}

FixedFinder::FixedFinder(ServiceList local, ServiceList remote) : m_local(std::move(local)), m_remote(std::move(remote))
{
}

std::shared_ptr<IFoundServices> FixedFinder::Find(VNT::Cancellation::Token token)
{
    // Forwards with null metadata, so each call through either overload is counted exactly once.
    return Find(nullptr, token);
}

std::shared_ptr<IFoundServices> FixedFinder::Find(std::shared_ptr<IRootRequestMetaData>, VNT::Cancellation::Token)
{
    // The count goes up before the failure hook runs, so calls that throw are counted too.
    ++calls;
    if (failure)
        failure();
    // Each call returns a fresh set, so services a caller adds to one result never reach later
    // Finds.
    return std::make_shared<OrderedFoundServices>(m_local, m_remote);
}

} // namespace zvtest
