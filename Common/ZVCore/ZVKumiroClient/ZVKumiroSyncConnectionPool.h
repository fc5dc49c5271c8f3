#pragma once
// The legacy transport's connection sources. ZVKumiroSyncConnectionPool is
// shared by every thread of an application and keyed by the settings: the
// last released connection is lent first, and once initialised a cleanup
// thread deletes connections idle longer than the idle limit.
// ZVKumiroTrivialSyncConnectionPool is one connection for one settings
// record, lent to one user at a time. Nothing throws.
#include "ZVKumiroInterfaces.h"
#include "ZVKumiroSyncConnection.h"
#include "ZVPoolClock.h"

#include <memory>

class ZVKumiroSyncConnectionPool_Impl;

class ZVKumiroSyncConnectionPool final : public ZVKumiroSyncConnectionPoolIf
{
public:
    // No cleanup thread until Initialize. Ages connections on the steady
    // clock unless given another.
    explicit ZVKumiroSyncConnectionPool(std::shared_ptr<ZVPoolClockIf> clock = nullptr);
    // Initialises at once; a thread that cannot start leaves the pool
    // without cleanup.
    ZVKumiroSyncConnectionPool(unsigned long idleSeconds, unsigned long wakeSeconds, bool tracing,
                               std::shared_ptr<ZVPoolClockIf> clock = nullptr);
    ~ZVKumiroSyncConnectionPool();
    ZVKumiroSyncConnectionPool(ZVKumiroSyncConnectionPool const&) = delete;
    ZVKumiroSyncConnectionPool& operator=(ZVKumiroSyncConnectionPool const&) = delete;

    void EnableTracing(bool enable);
    // (Re)starts the cleanup thread. 0, or 19 when it cannot start.
    unsigned long Initialize(unsigned long idleSeconds, unsigned long wakeSeconds);
    // Stops the cleanup thread after a last pass that deletes every idle
    // connection.
    void Terminate();

    // Null when a new connection cannot be set up. The connection may come
    // unconnected: the borrower calls ConnectIfNecessary.
    ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& settings) override;
    // 0; 5 for null or a connection this pool did not lend. One that is down
    // or must close is deleted, the others kept for reuse.
    unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) override;

private:
    std::unique_ptr<ZVKumiroSyncConnectionPool_Impl> m_impl;
};

class ZVKumiroTrivialSyncConnectionPool final : public ZVKumiroSyncConnectionPoolIf
{
public:
    explicit ZVKumiroTrivialSyncConnectionPool(ZVKumiroConnectionParametersIf const& settings);

    // Null while lent, or for settings of another key.
    ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& settings) override;
    // 0, taken back still connected; 5 for any connection but its own.
    unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) override;

private:
    ZVKumiroSyncConnection m_connection;
    bool m_inUse = false;
};
