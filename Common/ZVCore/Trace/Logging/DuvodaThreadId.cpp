#include "DuvodaThreadId.h"

#include <pthread.h>
#include <unistd.h>

namespace Duvoda {

namespace {

// gettid is a system call on every line otherwise; 0 means not asked yet.
thread_local unsigned long long t_threadId = 0;

// The child of fork runs on a thread with a new id.
void forgetAfterFork()
{
    t_threadId = 0;
}

} // namespace

unsigned long long currentThreadId()
{
    if (t_threadId == 0) {
        static int const registered = ::pthread_atfork(nullptr, nullptr, forgetAfterFork);
        (void)registered;
        t_threadId = static_cast<unsigned long long>(::gettid());
    }
    return t_threadId;
}

} // namespace Duvoda
