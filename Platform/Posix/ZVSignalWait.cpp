#include "ZVSignalWait.h"

#include "ZVScopedFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// Both ends live as long as the process: a handler may run at any time.
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads gWakeWrite");

int pollTimeout(std::chrono::steady_clock::time_point deadline, bool unlimited)
{
    if (unlimited)
        return -1;
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

ZVWaitResult resultOf(pollfd const (&fds)[2], int ready)
{
    if (ready == 0)
        return ZVWaitResult::kTimedOut;
    if ((fds[0].revents & POLLNVAL) != 0) {
        errno = EBADF;
        return ZVWaitResult::kFailed;
    }
    if (fds[1].revents != 0)
        return ZVWaitResult::kSignalled;
    return ZVWaitResult::kReady;
}

} // namespace

bool zvSignalWakeOpen()
{
    static std::mutex lock;
    std::lock_guard const guard(lock);
    if (gWakeRead.load() >= 0)
        return true;
    ZVFdPair ends;
    if (!zvMakePipe(ends, O_CLOEXEC | O_NONBLOCK))
        return false;
    gWakeRead.store(ends.first.release());
    gWakeWrite.store(ends.second.release());
    return true;
}

void zvSignalWakeNotify()
{
    int const fd = gWakeWrite.load();
    if (fd < 0)
        return;
    int const savedErrno = errno;
    char const mark = 1;
    // A full pipe is marked already.
    [[maybe_unused]] ssize_t const written = ::write(fd, &mark, 1);
    errno = savedErrno;
}

void zvSignalWakeClear()
{
    int const fd = gWakeRead.load();
    char sink[256];
    while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
    }
}

int zvSignalWakeDescriptor()
{
    return gWakeRead.load();
}

bool zvSignalWakeMarked()
{
    pollfd wake = {gWakeRead.load(), POLLIN, 0};
    return wake.fd >= 0 && ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

namespace {

// Waits for the events on fd and, unless wake is negative, for the
// self-pipe's mark. A signal that interrupts poll(2) only means going on.
ZVWaitResult pollUntil(int fd, short events, int wake, std::chrono::steady_clock::time_point deadline, bool unlimited)
{
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    for (;;) {
        int const ready = ::poll(fds, 2, pollTimeout(deadline, unlimited));
        if (ready >= 0)
            return resultOf(fds, ready);
        if (errno != EINTR)
            return ZVWaitResult::kFailed;
    }
}

} // namespace

ZVWaitResult zvWaitForDescriptor(int fd, ZVWaitFor what, std::chrono::milliseconds timeout)
{
    if (fd < 0) {
        errno = EBADF;
        return ZVWaitResult::kFailed;
    }
    if (!zvSignalWakeOpen())
        return ZVWaitResult::kFailed;
    short const events = what == ZVWaitFor::kReadable ? POLLIN : POLLOUT;
    return pollUntil(fd, events, gWakeRead.load(), std::chrono::steady_clock::now() + timeout, timeout.count() < 0);
}

bool zvSignalAwareSleep(std::chrono::milliseconds time)
{
    // Without a self-pipe poll(2) ignores the negative descriptor and only sleeps.
    pollfd wake{gWakeRead.load(), POLLIN, 0};
    auto const deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        int const ready = ::poll(&wake, 1, pollTimeout(deadline, false));
        if (ready > 0)
            return false;
        if (ready == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

namespace {

// A read that would block waits here, where a signal ends the wait.
std::optional<ZVReadEnd> waitUnlessSignalled(int fd)
{
    switch (zvWaitForDescriptor(fd, ZVWaitFor::kReadable, std::chrono::milliseconds(-1))) {
    case ZVWaitResult::kSignalled:
        return ZVReadEnd::kSignalled;
    case ZVWaitResult::kFailed:
        return ZVReadEnd::kFailed;
    default:
        return std::nullopt;
    }
}

// A read waits here for what is left of the whole read's time, or until a
// signal is notified. poll(2) waits at most about 24 days at once: a
// farther deadline is waited for again.
std::optional<ZVReadEnd> waitUntil(int fd, std::chrono::steady_clock::time_point deadline)
{
    if (fd < 0) {
        errno = EBADF;
        return ZVReadEnd::kFailed;
    }
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return ZVReadEnd::kTimedOut;
        switch (pollUntil(fd, POLLIN, gWakeRead.load(), deadline, false)) {
        case ZVWaitResult::kReady:
            return std::nullopt;
        case ZVWaitResult::kSignalled:
            return ZVReadEnd::kSignalled;
        case ZVWaitResult::kFailed:
            return ZVReadEnd::kFailed;
        case ZVWaitResult::kTimedOut:
            break;
        }
    }
}

} // namespace

ZVReadResult zvReadAllUnlessSignalled(int fd, void* buffer, std::size_t length)
{
    return zvReadAllChecked(fd, buffer, length, waitUnlessSignalled);
}

ZVReadResult zvReadAllBy(int fd, void* buffer, std::size_t length, std::chrono::steady_clock::time_point deadline)
{
    return zvReadAllChecked(fd, buffer, length, [deadline](int readable) { return waitUntil(readable, deadline); });
}
