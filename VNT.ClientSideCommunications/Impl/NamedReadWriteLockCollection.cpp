/*
 * Keeps one state per name in a map under a single mutex and condition variable shared by all
 * names, so each release wakes every waiter and each rechecks its own name. An entry lives only
 * while a name is held or a writer waits.
 */
#include "NamedReadWriteLockCollection.h"

namespace VNT::ClientCommunications {

void NamedReadWriteLockCollection::setWaitObserver(std::function<void(std::string const&)> observer)
{
    m_waitObserver = std::move(observer);
}

void NamedReadWriteLockCollection::wait(std::unique_lock<std::mutex>& lock, std::string const& name)
{
    if (m_waitObserver)
        m_waitObserver(name);
    m_changed.wait(lock);
}

void NamedReadWriteLockCollection::acquireReadLock(std::string const& name)
{
    std::unique_lock lock(m_mutex);
    // A writer marked kWaiting holds back new readers just as a holding writer does.
    while (m_states[name].writer != kNone)
        wait(lock, name);
    ++m_states[name].readers;
}

void NamedReadWriteLockCollection::acquireWriteLock(std::string const& name)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        LockState& state = m_states[name];
        // Example: R1 reads; W finds one reader, marks kWaiting and waits; R2 then waits too; when
        // R1 leaves, the entry stays, W takes it, and R2 waits until the write release erases the
        // entry.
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
    std::lock_guard lock(m_mutex);
    auto const found = m_states.find(name);
    if (found == m_states.end() || found->second.readers == 0)
        return;
    if (--found->second.readers > 0)
        return;
    // Kept while a writer waits, so its kWaiting mark still holds back new readers.
    if (found->second.writer == kNone)
        m_states.erase(found);
    m_changed.notify_all();
}

void NamedReadWriteLockCollection::releaseWriteLock(std::string const& name)
{
    std::lock_guard lock(m_mutex);
    m_states.erase(name);
    m_changed.notify_all();
}

NamedReadLock::NamedReadLock(NamedReadWriteLockCollection& locks, std::string lockName)
    : m_collection(&locks), m_name(std::move(lockName))
{
    m_collection->acquireReadLock(m_name);
}

NamedReadLock::~NamedReadLock()
{
    m_collection->releaseReadLock(m_name);
}

NamedWriteLock::NamedWriteLock(NamedReadWriteLockCollection& locks, std::string lockName)
    : m_collection(&locks), m_name(std::move(lockName))
{
    m_collection->acquireWriteLock(m_name);
}

NamedWriteLock::~NamedWriteLock()
{
    m_collection->releaseWriteLock(m_name);
}

} // namespace VNT::ClientCommunications
