/*
 * Tests that ZVSimpleLockHandle is recursive: the holding thread may grab it again, and another
 * thread gets it only after every grab has been released. The ZVSimpleLock guard releases on
 * leaving its block, including by an exception. Contender runs a grab on its own thread and
 * signals through a promise once it holds the handle.
 */
#include "ZVSimpleLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Another thread that grabs the handle, reports it, and lets it go again.
class Contender
{
public:
    explicit Contender(ZVSimpleLockHandle& handle)
        : m_thread([this, &handle] {
              handle.GrabLock();
              m_got.set_value();
              handle.ReleaseLock();
          })
    {
    }
    ~Contender() { m_thread.join(); }

    bool gotItWithin(std::chrono::milliseconds wait) { return m_future.wait_for(wait) == std::future_status::ready; }

private:
    std::promise<void> m_got;
    // The future is taken before m_thread starts, because members are initialised in declaration
    // order and the thread may set the promise at once.
    std::future<void> m_future = m_got.get_future();
    std::thread m_thread;
};

TEST(ZVSimpleLock, TheHoldingThreadGrabsAgainAndEachGrabNeedsItsRelease)
{
    ZVSimpleLockHandle handle;
    // An error-checking mutex would answer the second grab with EDEADLK.
    ASSERT_EQ(handle.GrabLock(), 0);
    ASSERT_EQ(handle.GrabLock(), 0);
    Contender other(handle);
    EXPECT_EQ(handle.ReleaseLock(), 0);
    // A 100 ms wait can only show that the contender is still blocked at that point.
    EXPECT_FALSE(other.gotItWithin(100ms)) << "one release must not free a twice-grabbed handle";
    EXPECT_EQ(handle.ReleaseLock(), 0);
    EXPECT_TRUE(other.gotItWithin(10s));
}

TEST(ZVSimpleLock, GuardReleasesWhenTheBlockEndsOrThrows)
{
    ZVSimpleLockHandle handle;
    {
        ZVSimpleLock guard(handle);
        ZVSimpleLock nested(handle);
    }
    EXPECT_TRUE(Contender(handle).gotItWithin(10s));

    EXPECT_THROW(
        {
            ZVSimpleLock guard(handle);
            throw std::runtime_error("leave the block");
        },
        std::runtime_error);
    EXPECT_TRUE(Contender(handle).gotItWithin(10s));
}

} // namespace
