/*
 * Wraps one recursive pthread mutex whose attribute object lives as long as the handle. The
 * destructor destroys both, and Grab and Release pass pthread's results through.
 */
#include "ZVSimpleLock.h"

ZVSimpleLockHandle::ZVSimpleLockHandle()
{
    pthread_mutexattr_init(&m_attr);
    // The platform's own constant: its numeric value differs between systems.
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &m_attr);
}

ZVSimpleLockHandle::~ZVSimpleLockHandle()
{
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attr);
}

int ZVSimpleLockHandle::GrabLock()
{
    return pthread_mutex_lock(&m_mutex);
}

int ZVSimpleLockHandle::ReleaseLock()
{
    return pthread_mutex_unlock(&m_mutex);
}
