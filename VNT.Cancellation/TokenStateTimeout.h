#pragma once
// A state that also ends when its deadline passes. The deadline lives on the
// monotonic clock, so setting the wall clock neither ends it early nor delays it.

#include "TokenState.h"

#include <chrono>

namespace VNT::Cancellation::Impl {

class TokenStateTimeout : public TokenStateBool
{
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::chrono::time_point<Clock, std::chrono::microseconds>;

    // Deadline = now + timeout, taken once; a time-out beyond the clock's range never ends.
    explicit TokenStateTimeout(std::chrono::microseconds timeout);
    explicit TokenStateTimeout(Deadline deadline);

    // The deadline `timeout` after `now`, never before it: rounded up to the microsecond, except that a
    // time-out of zero or less has passed at once. Saturates at the ends of the clock's range.
    static Deadline deadlineAfter(Clock::time_point now, std::chrono::microseconds timeout);
    // Exactly whether `now` is at or past `deadline`.
    static bool hasPassed(Deadline deadline, Clock::time_point now);

    bool isCancelled() const override;
    // An explicit cancel reports "Operation cancelled." even once the deadline has passed.
    void throwAppropriateExceptionIfCancelled() const override;

    bool timedOut() const;
    Deadline deadline() const;

private:
    Deadline m_deadline;
};

} // namespace VNT::Cancellation::Impl
