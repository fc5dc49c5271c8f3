/*
 * Tests two pieces of client storage. For NamedReadWriteLockCollection: a writer that is waiting
 * holds back new readers of its name but not of other names, and writers of one name exclude each
 * other. A wait observer counts blocked acquisitions, so threads can be put in order without
 * sleeping. For DirectoryKeyValueStorage: keys map to hashed entry names stored as files with a
 * suffix, listing reports each entry once whatever its suffix, entries can be removed by key or by
 * name, and a name that leaves the folder is refused.
 */
#include "DirectoryKeyValueStorage.h"
#include "NamedReadWriteLockCollection.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using zvtest::TempDir;
using zvtest::writeFile;

// Counts the waits the collection reports; a test thread blocks until a
// given number has been seen, without sleeping.
struct WaitCounter
{
    std::atomic<int> waits{0};

    void record()
    {
        waits.fetch_add(1);
        waits.notify_all();
    }
    void awaitAtLeast(int count)
    {
        // The count is reloaded after every wake, which covers spurious wakes and counts that jump
        // past the target.
        for (int seen = waits.load(); seen < count; seen = waits.load())
            waits.wait(seen);
    }
};

struct Order
{
    std::mutex mutex;
    std::vector<std::string> events;

    void add(std::string event)
    {
        std::lock_guard const lock(mutex);
        events.push_back(std::move(event));
    }
};

// The main thread holds a read lock on x. The writer then waits, giving the first wait, and a
// later reader of x waits behind it, giving the second, even though only readers hold x.
TEST(NamedReadWriteLockCollection, AWaitingWriterHoldsBackNewReadersOfItsNameOnly)
{
    NamedReadWriteLockCollection locks;
    WaitCounter counter;
    locks.setWaitObserver([&](std::string const&) { counter.record(); });
    Order order;

    locks.acquireReadLock("x");
    std::thread writer([&] {
        NamedWriteLock const lock(locks, "x");
        order.add("writer");
    });
    counter.awaitAtLeast(1);

    std::thread reader([&] {
        {
            NamedReadLock const lock(locks, "x");
            order.add("reader");
        }
        counter.record();
    });
    counter.awaitAtLeast(2);
    order.add("other name");
    {
        // If the writer waiting on x also held back readers of y, this would block forever, since
        // the read lock on x is still held.
        NamedReadLock const otherName(locks, "y");
    }
    order.add("first reader done");
    locks.releaseReadLock("x");
    writer.join();
    reader.join();
    // The writer comes before the reader even though the reader's only obstacle was the other
    // reader; both run only after x's read lock is released.
    EXPECT_EQ(order.events, (std::vector<std::string>{"other name", "first reader done", "writer", "reader"}));
}

TEST(NamedReadWriteLockCollection, WritersOfOneNameNeverOverlap)
{
    NamedReadWriteLockCollection locks;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    // Eight threads take the lock 200 times each. Any moment with two holders makes fetch_add see
    // a nonzero count.
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                NamedWriteLock const lock(locks, "entry");
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
}

TEST(DirectoryKeyValueStorage, StoresByHashedNameAndListsEachPairOnce)
{
    TempDir dir;
    DirectoryKeyValueStorage storage(dir.file("cache"));
    // An absent key reads as an empty string, not as an error.
    EXPECT_EQ(storage.read("never"), "");
    storage.save("key", "value");
    EXPECT_EQ(storage.read("key"), "value");
    std::string const name = DirectoryKeyValueStorage::computeName("key");
    // The value lands in a file named after the hashed key with a "-p" suffix.
    EXPECT_EQ(zvtest::readAll(dir.file("cache/" + name + "-p")), "value");
    EXPECT_EQ(storage.readByEntryName(name), "value");

    writeFile(dir.file("cache/N-p"), "1");
    writeFile(dir.file("cache/N-s"), "2");
    writeFile(dir.file("cache/M-s"), "3");
    // N-p and N-s count as one entry N, and M, which has only an "-s" file, still appears.
    EXPECT_EQ(storage.getEntriesNames(), (std::set<std::string>{"M", "N", name}));
    storage.remove("key");
    storage.removeByEntryName("N");
    // Removing N by name took both its files, while M was left alone.
    EXPECT_EQ(storage.getEntriesNames(), (std::set<std::string>{"M"}));
    // A name holding ".." that would reach outside the folder is rejected with runtime_error.
    EXPECT_THROW(storage.readByEntryName("../x"), std::runtime_error);
}

TEST(DirectoryKeyValueStorage, NamesHaveExclamationMarksForSlashes)
{
    // The SHA-256 of "k0" in Base64 is 0aWsmgFfrC73s0FnNjVRKhUR9B/jfREbJn8DnuxdT1g=.
    EXPECT_EQ(DirectoryKeyValueStorage::computeName("k0"), "0aWsmgFfrC73s0FnNjVRKhUR9B!jfREbJn8DnuxdT1g=");
}

} // namespace
