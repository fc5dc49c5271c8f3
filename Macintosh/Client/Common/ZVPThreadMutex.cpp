/*
 * Wraps one pthread mutex whose type, recursive or default, is fixed at construction through an
 * attribute object that lives beside it and is destroyed after it.
 */
#include "ZVPThreadMutex.h"

ZVPThreadMutex::ZVPThreadMutex(bool recursive)
{
    ::pthread_mutexattr_init(&m_attributes);
    ::pthread_mutexattr_settype(&m_attributes, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_DEFAULT);
    ::pthread_mutex_init(&m_mutex, &m_attributes);
}

ZVPThreadMutex::~ZVPThreadMutex()
{
    ::pthread_mutex_destroy(&m_mutex);
    ::pthread_mutexattr_destroy(&m_attributes);
}

void ZVPThreadMutex::lock()
{
    ::pthread_mutex_lock(&m_mutex);
}

void ZVPThreadMutex::unlock()
{
    ::pthread_mutex_unlock(&m_mutex);
}
