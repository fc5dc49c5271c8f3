#pragma once
// A pthread mutex, recursive or not as its owner asks. BasicLockable (lock,
// unlock), so std::lock_guard and std::condition_variable_any work with it. Neither copied nor moved.
#include <pthread.h>

class ZVPThreadMutex
{
public:
    explicit ZVPThreadMutex(bool recursive);
    ~ZVPThreadMutex();
    ZVPThreadMutex(ZVPThreadMutex const&) = delete;
    ZVPThreadMutex& operator=(ZVPThreadMutex const&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutexattr_t m_attributes;
    pthread_mutex_t m_mutex;
};
