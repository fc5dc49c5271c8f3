/*
 * Lends legacy-transport connections keyed by their settings. GetConnection takes an equivalent
 * idle connection from the keyed idle pool or makes and initialises a new one. ReleaseConnection
 * puts a still-usable connection back under its own parameters, or deletes it. Initialize starts
 * the idle pool with the idle and wake periods, and Terminate stops it. Each pooled connection
 * records the pool that made it, so release refuses foreign pointers; the trivial pool holds a
 * single connection made at construction and lends it to one holder at a time.
 */
#include "ZVKumiroSyncConnectionPool.h"

#include "ZVKeyedIdlePool.h"
#include "ZVResultCodes.h"
#include "ZVTraceIf.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace {

// Equivalent under operator<, the ordering the settings keys are compared by.
bool sameKey(ZVKumiroConnectionParameters const& a, ZVKumiroConnectionParameters const& b)
{
    return !(a < b) && !(b < a);
}

} // namespace

// A connection that knows which pool lent it, so that a foreign one is
// refused on release.
class PoolConnection final : public ZVKumiroSyncConnectionIf
{
public:
    explicit PoolConnection(ZVKumiroSyncConnectionPool_Impl const* owner) : m_owner(owner) {}
    bool MadeBy(ZVKumiroSyncConnectionPool_Impl const* pool) const { return m_owner == pool; }
    unsigned long Initialize(ZVKumiroConnectionParametersIf const& settings) { return m_inner.Initialize(settings); }

    ZVKumiroConnectionParametersIf const& GetParameters() const override { return m_inner.GetParameters(); }
    unsigned long ConnectIfNecessary() override { return m_inner.ConnectIfNecessary(); }
    void Disconnect() override { m_inner.Disconnect(); }
    unsigned long Reconnect() override { return m_inner.Reconnect(); }
    bool IsConnected() override { return m_inner.IsConnected(); }
    ZVHttpClientConnectionIf* GetConnection() override { return m_inner.GetConnection(); }
    ZVSyncIOControllerIf* GetIOController() override { return m_inner.GetIOController(); }
    unsigned long long BytesReceived() override { return m_inner.BytesReceived(); }

private:
    ZVKumiroSyncConnectionPool_Impl const* m_owner;
    ZVKumiroSyncConnection m_inner;
};

class ZVKumiroSyncConnectionPool_Impl
{
public:
    // A null clock falls back to the steady clock.
    explicit ZVKumiroSyncConnectionPool_Impl(std::shared_ptr<ZVPoolClockIf> clock)
        : idle(clock ? std::move(clock) : std::make_shared<ZVSteadyPoolClock>())
    {
    }

    void trace(ZVSeverity severity, char const* text, void const* connection) const
    {
        zvTraceIf(tracing.load(), severity,
                  [&](ZVTrace& record) { record << "[ZVKumiroSyncConnectionPool] " << text << connection; });
    }

    std::atomic<bool> tracing{false};
    ZVKeyedIdlePool<ZVKumiroConnectionParameters, PoolConnection> idle;
};

ZVKumiroSyncConnectionPool::ZVKumiroSyncConnectionPool(std::shared_ptr<ZVPoolClockIf> clock)
    : m_impl(std::make_unique<ZVKumiroSyncConnectionPool_Impl>(std::move(clock)))
{
}

ZVKumiroSyncConnectionPool::ZVKumiroSyncConnectionPool(unsigned long idleSeconds, unsigned long wakeSeconds,
                                                       bool tracing, std::shared_ptr<ZVPoolClockIf> clock)
    : ZVKumiroSyncConnectionPool(std::move(clock))
{
    EnableTracing(tracing);
    // A cleanup thread that fails to start cannot be reported from a constructor; Initialize then
    // leaves the pool stopped.
    Initialize(idleSeconds, wakeSeconds);
}

ZVKumiroSyncConnectionPool::~ZVKumiroSyncConnectionPool() = default;

void ZVKumiroSyncConnectionPool::EnableTracing(bool enable)
{
    m_impl->tracing = enable;
}

unsigned long ZVKumiroSyncConnectionPool::Initialize(unsigned long idleSeconds, unsigned long wakeSeconds)
{
    try {
        // Start throws system_error when its thread cannot be made. Terminate then stops whatever
        // was started, and the failure becomes eRC_ThreadNotStarted.
        m_impl->idle.Start(std::chrono::seconds(idleSeconds), std::chrono::seconds(wakeSeconds));
    } catch (std::system_error const&) {
        Terminate();
        return eRC_ThreadNotStarted;
    }
    return eRC_Success;
}

void ZVKumiroSyncConnectionPool::Terminate()
{
    m_impl->idle.Stop();
}

ZVKumiroSyncConnectionIf* ZVKumiroSyncConnectionPool::GetConnection(ZVKumiroConnectionParametersIf const& settings)
{
    // Only an idle connection whose settings are equivalent to these is reused. Ownership passes
    // to the caller until ReleaseConnection.
    if (std::unique_ptr<PoolConnection> kept = m_impl->idle.Take(ZVKumiroConnectionParameters(settings))) {
        m_impl->trace(eZVSeverityTrace, "Returning connection from pool, pointer = ", kept.get());
        return kept.release();
    }
    auto made = std::make_unique<PoolConnection>(m_impl.get());
    // On failure the new connection is deleted by its unique_ptr and the caller gets null.
    if (unsigned long const code = made->Initialize(settings); code != 0) {
        zvTraceIf(true, eZVSeverityFatal, [&](ZVTrace& record) {
            record << "Failed to initialize new connection due to error " << static_cast<long>(code);
        });
        return nullptr;
    }
    m_impl->trace(eZVSeverityTrace, "Returning new connection, pointer = ", made.get());
    return made.release();
}

unsigned long ZVKumiroSyncConnectionPool::ReleaseConnection(ZVKumiroSyncConnectionIf* connection)
{
    auto* const pooled = dynamic_cast<PoolConnection*>(connection);
    // Null pointers, non-pool connections and other pools' connections are refused without being
    // deleted; the caller still owns them.
    if (pooled == nullptr || !pooled->MadeBy(m_impl.get()))
        return eRC_InvalidArgument;
    // From here the pool owns the connection, and each early return deletes it.
    std::unique_ptr<PoolConnection> owned(pooled);
    // Connections that are disconnected or must be closed are dropped, yet the release still
    // counts as success.
    if (!owned->IsConnected() || owned->GetConnection()->IsConnectionCloseRequired()) {
        m_impl->trace(eZVSeverityTrace, "Deleting connection not connected or to be closed, pointer = ", pooled);
        return eRC_Success;
    }
    m_impl->trace(eZVSeverityTrace, "Storing connection, pointer = ", pooled);
    // The key is taken before the move, from the connection's own parameters.
    ZVKumiroConnectionParameters const key(owned->GetParameters());
    m_impl->idle.Put(key, std::move(owned));
    return eRC_Success;
}

ZVKumiroTrivialSyncConnectionPool::ZVKumiroTrivialSyncConnectionPool(ZVKumiroConnectionParametersIf const& settings)
{
    m_connection.Initialize(settings);
}

ZVKumiroSyncConnectionIf*
ZVKumiroTrivialSyncConnectionPool::GetConnection(ZVKumiroConnectionParametersIf const& settings)
{
    // Lends its one connection to one holder at a time, and only for settings equivalent to its
    // own; otherwise it returns null.
    if (m_inUse ||
        !sameKey(ZVKumiroConnectionParameters(settings), ZVKumiroConnectionParameters(m_connection.GetParameters())))
        return nullptr;
    m_inUse = true;
    return &m_connection;
}

unsigned long ZVKumiroTrivialSyncConnectionPool::ReleaseConnection(ZVKumiroSyncConnectionIf* connection)
{
    // Any pointer other than the held connection is refused and leaves the connection marked in
    // use.
    if (connection == nullptr || connection != &m_connection)
        return eRC_InvalidArgument;
    m_inUse = false;
    return eRC_Success;
}
