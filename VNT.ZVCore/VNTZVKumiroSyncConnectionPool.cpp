/*
 * Implements the shared keyed pool and the one-connection trivial pool. The shared pool keeps idle
 * connections in a ZVKeyedIdlePool keyed by concrete copies of the parameters. GetConnection takes
 * one for the key or makes a new unconnected one and hands ownership to the caller as a raw
 * pointer. ReleaseConnection takes ownership back and then either deletes the connection or puts
 * it back under the key read from the connection itself. Each lent connection records which pool
 * made it, so a foreign pointer is refused.
 */
#include "VNTZVKumiroSyncConnectionPool.h"

#include "VNTResultCodes.h"
#include "ZVKeyedIdlePool.h"

#include <atomic>
#include <chrono>

namespace VNTZVCore {

namespace {

// Two parameter sets are the same key when neither orders before the other, so sets that differ
// only in fields operator< ignores count as equal.
bool sameKey(ZVKumiroConnectionParameters const& a, ZVKumiroConnectionParameters const& b)
{
    return !(a < b) && !(b < a);
}

} // namespace

// A connection that knows which pool lent it, so that a foreign one is
// refused on release.
class PoolConnection final : public ZVKumiroSyncConnection
{
public:
    PoolConnection(ZVKumiroSyncConnectionPool_Impl const* owner, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                   bool successTracing)
        : ZVKumiroSyncConnection(std::move(logger), successTracing), m_owner(owner)
    {
    }
    bool MadeBy(ZVKumiroSyncConnectionPool_Impl const* pool) const { return m_owner == pool; }

private:
    ZVKumiroSyncConnectionPool_Impl const* m_owner;
};

class ZVKumiroSyncConnectionPool_Impl
{
public:
    ZVKumiroSyncConnectionPool_Impl(std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                    std::shared_ptr<ZVPoolClockIf> clock)
        : logger(std::move(logger)), idle(clock ? std::move(clock) : std::make_shared<ZVSteadyPoolClock>())
    {
    }

    std::unique_ptr<PoolConnection> TakeReusable(ZVKumiroConnectionParameters const& key);
    std::unique_ptr<PoolConnection> MakeConnection(ZVKumiroConnectionParametersIf const& parameters) const;

    std::shared_ptr<VNT::LibraryLogger::ILogger> logger;
    // Atomic because EnableSuccessTracing may run on one thread while another thread makes a
    // connection.
    std::atomic<bool> successTracing{false};
    ZVKeyedIdlePool<ZVKumiroConnectionParameters, PoolConnection> idle;
};

// A connection the server closed while it lay idle is deleted here rather
// than lent out to fail its next request.
std::unique_ptr<PoolConnection> ZVKumiroSyncConnectionPool_Impl::TakeReusable(ZVKumiroConnectionParameters const& key)
{
    // A null from Take ends the loop. Each connection that fails IsReusable is destroyed when its
    // unique_ptr leaves scope at the end of the pass, and the next one is taken.
    for (;;) {
        std::unique_ptr<PoolConnection> connection = idle.Take(key);
        if (!connection || connection->IsReusable())
            return connection;
        VNT::LibraryLogger::LogMessage(logger, __FILE__, __LINE__, "GetConnection", VNT::LibraryLogger::ILogger::Debug,
                                       "dropping a pooled connection to ", key.Server(), " closed while idle");
    }
}

std::unique_ptr<PoolConnection>
ZVKumiroSyncConnectionPool_Impl::MakeConnection(ZVKumiroConnectionParametersIf const& parameters) const
{
    auto connection = std::make_unique<PoolConnection>(this, logger, successTracing.load());
    connection->Initialize(parameters);
    return connection;
}

ZVKumiroSyncConnectionPool::ZVKumiroSyncConnectionPool(std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                       std::shared_ptr<ZVPoolClockIf> clock)
    : m_impl(std::make_unique<ZVKumiroSyncConnectionPool_Impl>(std::move(logger), std::move(clock)))
{
}

ZVKumiroSyncConnectionPool::~ZVKumiroSyncConnectionPool() = default;

unsigned long ZVKumiroSyncConnectionPool::Initialize(unsigned long idleSeconds, unsigned long wakeSeconds) const
{
    m_impl->idle.Start(std::chrono::seconds(idleSeconds), std::chrono::seconds(wakeSeconds));
    return eRC_Success;
}

void ZVKumiroSyncConnectionPool::Terminate() const
{
    m_impl->idle.Stop();
}

void ZVKumiroSyncConnectionPool::EnableSuccessTracing(bool enable) const
{
    m_impl->successTracing = enable;
}

ZVKumiroSyncConnectionIf* ZVKumiroSyncConnectionPool::GetConnection(ZVKumiroConnectionParametersIf const& parameters)
{
    // The interface is copied into a concrete value to serve as the key, and MakeConnection still
    // gets the caller's own parameters.
    std::unique_ptr<PoolConnection> connection = m_impl->TakeReusable(ZVKumiroConnectionParameters(parameters));
    if (!connection)
        connection = m_impl->MakeConnection(parameters);
    return connection.release();
}

unsigned long ZVKumiroSyncConnectionPool::ReleaseConnection(ZVKumiroSyncConnectionIf* connection)
{
    // dynamic_cast gives null both for a null pointer and for a connection of another type. Both
    // cases return InvalidArgument, and so does a connection made by another pool instance.
    auto* const pooled = dynamic_cast<PoolConnection*>(connection);
    if (pooled == nullptr || !pooled->MadeBy(m_impl.get()))
        return eRC_InvalidArgument;
    // From here the pool owns the object again: the early return deletes it, and Put moves it into
    // the idle set.
    std::unique_ptr<PoolConnection> owned(pooled);
    if (!owned->IsConnected() || owned->GetConnection()->IsConnectionCloseRequired())
        return eRC_Success;
    // The key comes from the connection's own bound parameters, not from what the caller once
    // asked for.
    ZVKumiroConnectionParameters const key(owned->GetParameters());
    m_impl->idle.Put(key, std::move(owned));
    return eRC_Success;
}

ZVKumiroTrivialSyncConnectionPool::ZVKumiroTrivialSyncConnectionPool(
    ZVKumiroConnectionParametersIf const& parameters, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
    bool successTracing)
    : m_connection(std::move(logger), successTracing)
{
    m_connection.Initialize(parameters);
}

ZVKumiroSyncConnectionIf*
ZVKumiroTrivialSyncConnectionPool::GetConnection(ZVKumiroConnectionParametersIf const& parameters)
{
    // Refuses while the connection is lent, or when the requested parameters are not the same key
    // as the bound ones. Both sides are copied into concrete values because operator< is defined
    // only there.
    if (m_inUse ||
        !sameKey(ZVKumiroConnectionParameters(parameters), ZVKumiroConnectionParameters(m_connection.GetParameters())))
        return nullptr;
    m_inUse = true;
    return &m_connection;
}

unsigned long ZVKumiroTrivialSyncConnectionPool::ReleaseConnection(ZVKumiroSyncConnectionIf* connection)
{
    if (connection != &m_connection)
        return eRC_InvalidArgument;
    // A second release of the same pointer also returns success.
    m_inUse = false;
    return eRC_Success;
}

} // namespace VNTZVCore
