/*
 * Keeps one process-wide account name behind a mutex, retained on the way in and on the way out,
 * so a caller's copy outlives any later replacement.
 */
#include "ZVLastJobAccount.h"

#include <mutex>
#include <utility>

namespace {

std::mutex gAccountMutex;
zvCFRef<CFStringRef> gLastJobAccountName;

} // namespace

void zvSetLastJobAccountName(CFStringRef account)
{
    // next is declared before the lock, so the old name swapped into it is released only after the
    // mutex is unlocked.
    zvCFRef<CFStringRef> next = account != nullptr ? zvCFRef(zvCFRetain, account) : zvCFRef<CFStringRef>();
    std::lock_guard const lock(gAccountMutex);
    std::swap(gLastJobAccountName, next);
}

zvCFRef<CFStringRef> zvCopyLastJobAccountName()
{
    std::lock_guard const lock(gAccountMutex);
    return gLastJobAccountName ? zvCFRef(zvCFRetain, gLastJobAccountName.get()) : zvCFRef<CFStringRef>();
}
