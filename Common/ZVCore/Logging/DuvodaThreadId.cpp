/*
 * Returns the calling thread's kernel thread id from gettid, widened to unsigned long long.
 */
#include "DuvodaThreadId.h"

#include <unistd.h>

namespace Duvoda {

unsigned long long currentThreadId()
{
    return static_cast<unsigned long long>(::gettid());
}

} // namespace Duvoda
