#pragma once
// Reader/writer locks by name, in memory: they order the threads of one
// process only. Readers of a name share it, a writer holds it alone, and a
// writer that waits holds back new readers of that name (never of others),
// so a stream of readers cannot starve it. Any number of threads.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace VNT::ClientCommunications {

class NamedReadWriteLockCollection
{
public:
    void acquireReadLock(std::string const& name);
    void acquireWriteLock(std::string const& name);
    void releaseReadLock(std::string const& name);
    void releaseWriteLock(std::string const& name);

    // Called, under the collection's mutex, each time a thread is about to
    // wait for the name: lets tests order threads without sleeping.
    // Set before the collection is shared.
    void setWaitObserver(std::function<void(std::string const& name)> observer);

private:
    void wait(std::unique_lock<std::mutex>& lock, std::string const& name);

    enum Writer
    {
        kNone = 0,
        kHeld = 1,
        kWaiting = 2,
    };
    struct LockState
    {
        int writer = kNone;
        unsigned readers = 0;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, LockState> m_states;
    std::function<void(std::string const&)> m_waitObserver;
};

// Holds a read lock for its lifetime.
class NamedReadLock
{
public:
    NamedReadLock(NamedReadWriteLockCollection& collection, std::string name);
    ~NamedReadLock();
    NamedReadLock(NamedReadLock const&) = delete;
    NamedReadLock& operator=(NamedReadLock const&) = delete;

private:
    NamedReadWriteLockCollection* m_collection;
    std::string m_name;
};

// Holds a write lock for its lifetime.
class NamedWriteLock
{
public:
    NamedWriteLock(NamedReadWriteLockCollection& collection, std::string name);
    ~NamedWriteLock();
    NamedWriteLock(NamedWriteLock const&) = delete;
    NamedWriteLock& operator=(NamedWriteLock const&) = delete;

private:
    NamedReadWriteLockCollection* m_collection;
    std::string m_name;
};

} // namespace VNT::ClientCommunications
