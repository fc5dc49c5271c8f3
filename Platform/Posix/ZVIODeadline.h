#pragma once
// The deadline of a whole exchange (connect, send and answer) on the calling
// thread. While a scope lives, no wait of the transports' shared wait loop
// (Common/ZVCore/IO/ZVIOWaitLoop.h) and no wait for a connect
// (zvAwaitConnect) on this thread lasts past it, and a wait asked for once it has passed ends at once as a
// time-out: a peer that sends one byte before each wait runs out cannot hold
// the exchange any longer. Both revisions' synchronous transports drive
// their I/O on the caller's thread, so the deadline belongs to the thread.
// Scopes nest; the nearer deadline holds.
#include <chrono>
#include <optional>

class ZVIODeadlineScope
{
public:
    using Clock = std::chrono::steady_clock;

    // A limit of 0 sets no deadline of its own (an outer one still holds).
    explicit ZVIODeadlineScope(std::chrono::milliseconds limit);
    ~ZVIODeadlineScope();
    ZVIODeadlineScope(ZVIODeadlineScope const&) = delete;
    ZVIODeadlineScope& operator=(ZVIODeadlineScope const&) = delete;

private:
    std::optional<Clock::time_point> m_outer;
};

// The time left before this thread's deadline, rounded up and 0 once it has
// passed; none without a deadline.
std::optional<std::chrono::milliseconds> zvIODeadlineLeft();

// True once this thread's deadline has passed.
bool zvIODeadlinePassed();

// A wait's limit (negative: none) cut to the time left before this
// thread's deadline.
std::chrono::milliseconds zvIODeadlineCut(std::chrono::milliseconds limit);
