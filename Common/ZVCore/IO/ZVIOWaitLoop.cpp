#include "ZVIOWaitLoop.h"

#include "ZVIODeadline.h"
#include "ZVSignalWait.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <sys/socket.h>

short ZVIOWaitCycle::ready(int socket) const
{
    auto const found = std::lower_bound(polled.begin(), polled.end(), socket,
                                        [](pollfd const& entry, int fd) { return entry.fd < fd; });
    return found != polled.end() && found->fd == socket ? found->revents : 0;
}

namespace {

ZVIOWaitCycle ended(std::vector<pollfd> polled, unsigned long result)
{
    ZVIOWaitCycle cycle{std::move(polled)};
    cycle.ended = true;
    cycle.result = result;
    return cycle;
}

std::atomic<bool> gWatchStopSignal{false};

// The policy's limit (-1: none), cut to the time left before the thread's
// deadline.
int waitLimit(int policyMilliseconds)
{
    auto const cut = zvIODeadlineCut(std::chrono::milliseconds(policyMilliseconds));
    return static_cast<int>(std::min<long long>(cut.count(), INT_MAX));
}

// Polls the sockets and, where watched, the process's signal self-pipe
// (ZVSignalWait.h), which stays marked once a stop signal has come: a
// program that is asked to end must not sit out a silent server's time-out
// first. True in signalled when the mark is set; ready counts the sockets
// alone.
int pollSockets(std::vector<pollfd>& polled, int timeout, bool& signalled)
{
    polled.push_back({gWatchStopSignal.load() ? zvSignalWakeDescriptor() : -1, POLLIN, 0});
    int ready = ::poll(polled.data(), polled.size(), timeout);
    int const error = errno;
    signalled = ready > 0 && polled.back().revents != 0;
    if (signalled)
        --ready;
    polled.pop_back();
    errno = error;
    return ready;
}

} // namespace

void zvIOWaitWatchStopSignal(bool on)
{
    gWatchStopSignal = on;
}

// A descriptor closed under a pending operation (POLLNVAL) fails the wait as
// a failed select(2) would have; so does the stop signal, as ECANCELED. The
// thread's deadline (ZVIODeadline.h) ends the loop as a time-out whatever
// the policy says, even while the peer keeps sending.
ZVIOWaitCycle zvIOWait(std::vector<pollfd> polled, ZVIOWaitPolicyIf& policy, ZVIOWaitEventsIf& events)
{
    for (;;) {
        if (policy.stopRequested() || zvIODeadlinePassed()) {
            events.timedOut();
            return ended(std::move(polled), eRC_Timeout);
        }
        bool signalled = false;
        int const ready = pollSockets(polled, waitLimit(policy.waitMilliseconds()), signalled);
        int const error = errno;
        if (signalled) {
            events.waitFailed(ECANCELED);
            return ended(std::move(polled), eRC_Success);
        }
        bool const closedDescriptor = std::any_of(polled.begin(), polled.end(),
                                                  [](pollfd const& entry) { return (entry.revents & POLLNVAL) != 0; });
        if (ready > 0 && !closedDescriptor)
            return ZVIOWaitCycle{std::move(polled)};
        if (ready < 0 && error == EINTR && policy.retriesInterruptedWait())
            continue;
        if (ready != 0) {
            events.waitFailed(ready < 0 ? error : EBADF);
            return ended(std::move(polled), eRC_Success);
        }
        if (zvIODeadlinePassed() || policy.expired()) {
            events.timedOut();
            return ended(std::move(polled), eRC_Timeout);
        }
    }
}

std::optional<long> zvIOTransfer(int socket, ZVIODirection direction, void* buffer, unsigned long bytes,
                                 ZVIOWaitEventsIf& events)
{
    long const done = direction == ZVIODirection::kRead ? ::recv(socket, buffer, bytes, MSG_DONTWAIT)
                                                        : ::send(socket, buffer, bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
    int const error = errno;
    if (done == -1 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return std::nullopt;
    if (done == -1)
        events.transferFailed(socket, direction, error);
    else
        events.transferred(socket, direction, done);
    return done;
}
