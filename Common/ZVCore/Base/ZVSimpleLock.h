#pragma once
#include <pthread.h>

// A recursive mutex: the thread that holds it may grab it again, and each grab
// needs its own release. Not copyable; a static handle lives until program exit.
class ZVSimpleLockHandle
{
public:
    ZVSimpleLockHandle();
    virtual ~ZVSimpleLockHandle();

    ZVSimpleLockHandle(ZVSimpleLockHandle const&) = delete;
    ZVSimpleLockHandle& operator=(ZVSimpleLockHandle const&) = delete;

    // Results are those of pthread_mutex_lock / pthread_mutex_unlock.
    int GrabLock();
    int ReleaseLock();

private:
    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
};

// Holds a handle for the length of a block, also when the block is left by an
// exception. The handle is not owned and must outlive the guard.
class ZVSimpleLock
{
public:
    explicit ZVSimpleLock(ZVSimpleLockHandle& handle) : m_handle(&handle) { m_handle->GrabLock(); }
    virtual ~ZVSimpleLock() { m_handle->ReleaseLock(); }

    ZVSimpleLock(ZVSimpleLock const&) = delete;
    ZVSimpleLock& operator=(ZVSimpleLock const&) = delete;

private:
    ZVSimpleLockHandle* m_handle;
};
