#pragma once
// Pools that lend connections for a set of parameters and take them back
// after a request, so that keep-alive connections are reused.
//
// ZVKumiroSyncConnectionPool: shared by any number of threads, keyed by the
// parameters' order; the last released connection is lent first, after a
// check that the server has not closed it meanwhile. Once initialised, a
// cleanup thread deletes connections idle longer than the idle limit.
// ZVKumiroTrivialSyncConnectionPool: one connection for one parameter set,
// lent to one user at a time. Nothing here throws except Initialize when no
// thread can be started (std::system_error).
#include "LibraryLogger.h"
#include "VNTZVKumiroSyncConnection.h"
#include "ZVPoolClock.h"

#include <memory>

namespace VNTZVCore {

class ZVKumiroSyncConnectionPoolIf
{
public:
    virtual ~ZVKumiroSyncConnectionPoolIf() = default;
    // Null when no connection can be lent. The connection comes possibly
    // unconnected: the user calls ConnectIfNecessary.
    virtual ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& parameters) = 0;
    // 0, or 5 for null or a connection this pool did not lend.
    virtual unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) = 0;
};

class ZVKumiroSyncConnectionPool_Impl;

class ZVKumiroSyncConnectionPool final : public ZVKumiroSyncConnectionPoolIf
{
public:
    // Ages connections on the steady clock unless given another clock.
    explicit ZVKumiroSyncConnectionPool(std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                        std::shared_ptr<ZVPoolClockIf> clock = nullptr);
    ~ZVKumiroSyncConnectionPool() override;
    ZVKumiroSyncConnectionPool(ZVKumiroSyncConnectionPool const&) = delete;
    ZVKumiroSyncConnectionPool& operator=(ZVKumiroSyncConnectionPool const&) = delete;

    // (Re)starts the cleanup thread: a pass every wakeSeconds deletes what
    // has been idle longer than idleSeconds. 0.
    unsigned long Initialize(unsigned long idleSeconds, unsigned long wakeSeconds) const;
    // Stops the cleanup thread after a last pass that deletes every idle
    // connection; connections released later stay until the next Initialize.
    void Terminate() const;
    // Connections made from now on also log their successful I/O.
    void EnableSuccessTracing(bool enable) const;

    ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& parameters) override;
    // A connection that is down or must close is deleted, the others queued.
    unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) override;

private:
    std::unique_ptr<ZVKumiroSyncConnectionPool_Impl> m_impl;
};

class ZVKumiroTrivialSyncConnectionPool final : public ZVKumiroSyncConnectionPoolIf
{
public:
    ZVKumiroTrivialSyncConnectionPool(ZVKumiroConnectionParametersIf const& parameters,
                                      std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing);

    // Null while lent, or for parameters of another key.
    ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& parameters) override;
    // Takes it back, still connected.
    unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) override;

private:
    ZVKumiroSyncConnection m_connection;
    bool m_inUse = false;
};

} // namespace VNTZVCore
