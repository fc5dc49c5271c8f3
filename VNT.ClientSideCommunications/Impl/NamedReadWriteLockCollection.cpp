#include "NamedReadWriteLockCollection.h"

namespace VNT::ClientCommunications {

void NamedReadWriteLockCollection::setWaitObserver(std::function<void(std::string const&)> observer)
{
    waitObserver = std::move(observer);
}

void NamedReadWriteLockCollection::wait(std::unique_lock<std::mutex>& lock, std::string const& name)
{
    if (waitObserver)
        waitObserver(name);
    changed.wait(lock);
}

void NamedReadWriteLockCollection::acquireReadLock(std::string const& name)
{
    std::unique_lock lock(mutex);
    while (states[name].writer != kNone)
        wait(lock, name);
    ++states[name].readers;
}

void NamedReadWriteLockCollection::acquireWriteLock(std::string const& name)
{
    std::unique_lock lock(mutex);
    for (;;) {
        LockState& state = states[name];
        if (state.writer != kHeld && state.readers == 0) {
            state.writer = kHeld;
            return;
        }
        if (state.writer != kHeld)
            state.writer = kWaiting;
        wait(lock, name);
    }
}

void NamedReadWriteLockCollection::releaseReadLock(std::string const& name)
{
    std::lock_guard lock(mutex);
    auto const found = states.find(name);
    if (found == states.end() || found->second.readers == 0)
        return;
    if (--found->second.readers > 0)
        return;
    if (found->second.writer == kNone)
        states.erase(found);
    changed.notify_all();
}

void NamedReadWriteLockCollection::releaseWriteLock(std::string const& name)
{
    std::lock_guard lock(mutex);
    states.erase(name);
    changed.notify_all();
}

NamedReadLock::NamedReadLock(NamedReadWriteLockCollection& locks, std::string lockName)
    : collection(&locks), name(std::move(lockName))
{
    collection->acquireReadLock(name);
}

NamedReadLock::~NamedReadLock()
{
    collection->releaseReadLock(name);
}

NamedWriteLock::NamedWriteLock(NamedReadWriteLockCollection& locks, std::string lockName)
    : collection(&locks), name(std::move(lockName))
{
    collection->acquireWriteLock(name);
}

NamedWriteLock::~NamedWriteLock()
{
    collection->releaseWriteLock(name);
}

} // namespace VNT::ClientCommunications
