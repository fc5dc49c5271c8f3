/*
 * Checks the connection pool and the single-connection pool against a loopback listener. The pool
 * lends the last released connection first and keys connections by every setting. It refuses with
 * 5 any connection it did not lend, and its cleanup thread deletes connections idle longer than
 * the limit. ManualClock makes the cleanup thread's time the test's own. waitForTheNextWait tells
 * when a pass due at the present time has finished.
 */
#include "ZVKumiroSyncConnectionPool.h"

#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using zvtest::LoopbackListener;

// Time moves only when the test moves it.
class ManualClock final : public ZVPoolClockIf
{
public:
    TimePoint Now() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    // The deadline is only recorded; the 5 ms real wait on the caller's lock keeps the cleanup
    // loop turning, so an Advance is noticed within a few milliseconds.
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lastDeadline = deadline;
        }
        condition.wait_for(lock, std::chrono::milliseconds(5));
    }
    // True once a wait for a deadline after this one has begun, i.e. the
    // pass before it is over.
    bool WaitedPast(TimePoint point) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastDeadline > point;
    }
    void Advance(std::chrono::seconds by)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += by;
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
    TimePoint m_lastDeadline{};
};

// True once the cleanup thread waits for a deadline a wake period from the
// clock's present, i.e. any pass due before it is over.
bool waitForTheNextWait(ManualClock const& clock)
{
    // 2000 tries at 5 ms bound the wait to about ten seconds.
    for (int tries = 0; tries < 2000; ++tries) {
        // With the 60-second wake period from Initialize, a deadline past now + 59 s means the
        // thread has already planned beyond the present, so any pass due by now has run.
        if (clock.WaitedPast(clock.Now() + std::chrono::seconds(59)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ZVKumiroConnectionParameters plainTo(int port)
{
    ZVKumiroConnectionParameters settings("127.0.0.1", static_cast<unsigned short>(port));
    // No logon method, so connecting to the bare listener needs no logon exchange.
    settings.AuthenticationProtocols(0);
    return settings;
}

class PoolTest : public testing::Test
{
protected:
    // A connected connection from the pool, its server end kept open.
    ZVKumiroSyncConnectionIf* connected(ZVKumiroSyncConnectionPoolIf& pool)
    {
        ZVKumiroSyncConnectionIf* const connection = pool.GetConnection(settings);
        EXPECT_NE(connection, nullptr);
        EXPECT_EQ(connection->ConnectIfNecessary(), 0UL);
        // Keeping the accepted server ends in serverEnds holds the connections open for the whole
        // test.
        serverEnds.push_back(listener.accept());
        return connection;
    }

    LoopbackListener listener;
    // Declared after listener, so listener.port() is valid when this runs.
    ZVKumiroConnectionParameters settings = plainTo(listener.port());
    std::vector<ZVScopedFd> serverEnds;
};

TEST_F(PoolTest, LendsTheLastReleasedConnectionFirst)
{
    ZVKumiroSyncConnectionPool pool;
    ZVKumiroSyncConnectionIf* const first = connected(pool);
    ZVKumiroSyncConnectionIf* const second = connected(pool);
    EXPECT_EQ(pool.ReleaseConnection(first), 0UL);
    EXPECT_EQ(pool.ReleaseConnection(second), 0UL);
    EXPECT_EQ(pool.GetConnection(settings), second);
    EXPECT_EQ(pool.GetConnection(settings), first);
    EXPECT_EQ(pool.ReleaseConnection(first), 0UL);
    EXPECT_EQ(pool.ReleaseConnection(second), 0UL);
}

// Changing only ConnectTimeout yields a different, unconnected connection, while the original
// settings still get the kept one back.
TEST_F(PoolTest, KeysByEverySetting)
{
    ZVKumiroSyncConnectionPool pool;
    ZVKumiroSyncConnectionIf* const kept = connected(pool);
    ASSERT_EQ(pool.ReleaseConnection(kept), 0UL);
    ZVKumiroConnectionParameters other = settings;
    other.ConnectTimeout(3);
    ZVKumiroSyncConnectionIf* const fresh = pool.GetConnection(other);
    EXPECT_NE(fresh, kept);
    EXPECT_FALSE(fresh->IsConnected());
    EXPECT_EQ(pool.ReleaseConnection(fresh), 0UL);
    EXPECT_EQ(pool.GetConnection(settings), kept);
    EXPECT_EQ(pool.ReleaseConnection(kept), 0UL);
}

TEST_F(PoolTest, RefusesConnectionsItDidNotLend)
{
    ZVKumiroSyncConnectionPool pool;
    ZVKumiroSyncConnectionPool otherPool;
    ZVKumiroTrivialSyncConnectionPool single(settings);
    ZVKumiroSyncConnectionIf* const foreign = otherPool.GetConnection(settings);
    // 5 is the refusal code for null, a connection from another pool, or one from a
    // single-connection pool.
    EXPECT_EQ(pool.ReleaseConnection(nullptr), 5UL);
    EXPECT_EQ(pool.ReleaseConnection(foreign), 5UL);
    EXPECT_EQ(pool.ReleaseConnection(single.GetConnection(settings)), 5UL);
    EXPECT_EQ(otherPool.ReleaseConnection(foreign), 0UL) << "the refused connection is left alone";
}

TEST_F(PoolTest, CleanupDeletesOnlyConnectionsIdleLongerThanTheLimit)
{
    auto const clock = std::make_shared<ManualClock>();
    ZVKumiroSyncConnectionPool pool(clock);
    ZVKumiroSyncConnectionIf* const old = connected(pool);
    ZVKumiroSyncConnectionIf* const young = connected(pool);
    ASSERT_EQ(pool.ReleaseConnection(old), 0UL);
    clock->Advance(std::chrono::seconds(200));
    ASSERT_EQ(pool.ReleaseConnection(young), 0UL);
    // 300 is the idle limit: after the 160-second advance old has idled 360 s and goes, while
    // young has idled 160 s and stays.
    ASSERT_EQ(pool.Initialize(300, 60), 0UL);
    ASSERT_TRUE(waitForTheNextWait(*clock)) << "the cleanup thread never waited";
    clock->Advance(std::chrono::seconds(160));
    ASSERT_TRUE(waitForTheNextWait(*clock)) << "no cleanup pass ran";
    EXPECT_EQ(pool.GetConnection(settings), young);
    ZVKumiroSyncConnectionIf* const next = pool.GetConnection(settings);
    // An unconnected connection here shows the pool had to make a new one because old was deleted.
    EXPECT_FALSE(next->IsConnected()) << "the old connection must be gone";
    EXPECT_EQ(pool.ReleaseConnection(next), 0UL);
    EXPECT_EQ(pool.ReleaseConnection(young), 0UL);
}

TEST_F(PoolTest, TrivialPoolLendsItsOneConnectionOnceForItsOwnSettings)
{
    ZVKumiroTrivialSyncConnectionPool single(settings);
    ZVKumiroConnectionParameters other = settings;
    other.ConnectTimeout(3);
    // Settings differing only in ConnectTimeout get nothing; the one connection is lent once and
    // again only after its release.
    EXPECT_EQ(single.GetConnection(other), nullptr);
    ZVKumiroSyncConnectionIf* const lent = single.GetConnection(settings);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(single.GetConnection(settings), nullptr);
    EXPECT_EQ(single.ReleaseConnection(lent), 0UL);
    EXPECT_EQ(single.GetConnection(settings), lent);
}

} // namespace
