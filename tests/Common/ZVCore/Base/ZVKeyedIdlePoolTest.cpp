// The idle store under both transports' pools: lending order, ageing on a
// clock the test moves, the last pass on stop, and many threads at once.
#include "ZVKeyedIdlePool.h"
#include "ManualPoolClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Reports its own deletion, so a test sees exactly which ones a pass took.
class Probe
{
public:
    Probe(int id, std::set<int>& deleted, std::mutex& mutex) : m_id(id), m_deleted(deleted), m_mutex(mutex) {}
    ~Probe()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deleted.insert(m_id);
    }
    int id() const { return m_id; }

private:
    int m_id;
    std::set<int>& m_deleted;
    std::mutex& m_mutex;
};

class IdlePool : public testing::Test
{
protected:
    std::unique_ptr<Probe> probe(int id) { return std::make_unique<Probe>(id, m_deleted, m_mutex); }
    std::set<int> deleted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deleted;
    }

    std::shared_ptr<zvtest::ManualPoolClock> clock = std::make_shared<zvtest::ManualPoolClock>();

private:
    std::mutex m_mutex;
    std::set<int> m_deleted;

protected:
    ZVKeyedIdlePool<std::string, Probe> pool{clock};
};

TEST_F(IdlePool, LendsTheLastReleasedFirstAndOnlyForItsKey)
{
    pool.Put("a", probe(1));
    pool.Put("a", probe(2));
    pool.Put("b", probe(3));
    std::unique_ptr<Probe> const first = pool.Take("a");
    std::unique_ptr<Probe> const second = pool.Take("a");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id(), 2);
    EXPECT_EQ(second->id(), 1);
    EXPECT_EQ(pool.Take("a"), nullptr);
    EXPECT_EQ(pool.Take("c"), nullptr);
    EXPECT_TRUE(deleted().empty());
}

// Idle 300 s, a pass every 300 s: a connection goes at the first pass that
// finds it idle for longer than 300 s, not at one that finds exactly 300.
TEST_F(IdlePool, DeletesAConnectionAtTheFirstPassAfterItsIdleLimit)
{
    pool.Start(300s, 300s);
    clock->AwaitSleeper();
    pool.Put("a", probe(1)); // t = 0
    struct Step
    {
        std::chrono::seconds advance;
        int putAfter; // 0: none
        std::set<int> deletedAfter;
    } const steps[] = {
        {.advance = 299s, .putAfter = 0, .deletedAfter = {}},
        {.advance = 1s, .putAfter = 0, .deletedAfter = {}},       // pass at 300: idle exactly 300
        {.advance = 50s, .putAfter = 2, .deletedAfter = {}},      // t = 350, no pass
        {.advance = 250s, .putAfter = 0, .deletedAfter = {1}},    // pass at 600
        {.advance = 300s, .putAfter = 0, .deletedAfter = {1, 2}}, // pass at 900
    };
    for (auto const& step : steps) {
        clock->Advance(step.advance);
        EXPECT_EQ(deleted(), step.deletedAfter) << step.advance.count();
        if (step.putAfter != 0)
            pool.Put("a", probe(step.putAfter));
    }
    EXPECT_EQ(pool.Take("a"), nullptr);
}

TEST_F(IdlePool, StopDeletesEveryIdleConnectionAndLaterOnesWaitForTheNextStart)
{
    pool.Start(300s, 300s);
    clock->AwaitSleeper();
    pool.Put("a", probe(1));
    pool.Put("b", probe(2));
    pool.Stop();
    EXPECT_EQ(deleted(), (std::set<int>{1, 2}));

    pool.Put("a", probe(3));
    pool.Start(300s, 300s);
    clock->AwaitSleeper();
    clock->Advance(301s);
    EXPECT_EQ(deleted(), (std::set<int>{1, 2, 3}));
}

// Run under TSan: borrowers on four keys race each other and a cleanup
// thread that sweeps without pause and deletes whatever it finds.
TEST(IdlePoolThreads, SixteenBorrowersAndACleanupThreadShareThePool)
{
    std::mutex mutex;
    std::set<int> deleted;
    std::atomic<int> made{0};
    {
        ZVKeyedIdlePool<int, Probe> pool(std::make_shared<ZVSteadyPoolClock>());
        pool.Start(0s, 0s);
        std::vector<std::thread> borrowers;
        for (int t = 0; t < 16; ++t)
            borrowers.emplace_back([&, t] {
                for (int i = 0; i < 300; ++i) {
                    std::unique_ptr<Probe> lent = pool.Take((t + i) % 4);
                    if (!lent)
                        lent = std::make_unique<Probe>(made++, deleted, mutex);
                    pool.Put((t + i) % 4, std::move(lent));
                }
            });
        for (auto& borrower : borrowers)
            borrower.join();
    }
    EXPECT_EQ(deleted.size(), static_cast<std::size_t>(made.load()));
}

} // namespace
