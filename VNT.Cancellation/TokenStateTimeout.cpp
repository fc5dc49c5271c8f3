#include "TokenStateTimeout.h"

#include "CancellationExceptions.h"

namespace VNT::Cancellation::Impl {

TokenStateTimeout::TokenStateTimeout(std::chrono::microseconds timeout)
    : m_deadline(deadlineAfter(Clock::now(), timeout))
{
}

TokenStateTimeout::TokenStateTimeout(Deadline deadline) : m_deadline(deadline) {}

TokenStateTimeout::Deadline TokenStateTimeout::deadlineAfter(Clock::time_point now, std::chrono::microseconds timeout)
{
    using Duration = std::chrono::microseconds;
    // Up: rounded down, a start a fraction of a microsecond past a whole one would end the wait that much early.
    // A time-out of zero or less is over as it starts, which only rounding down keeps.
    const Duration since = timeout > Duration::zero() ? std::chrono::ceil<Duration>(now.time_since_epoch())
                                                      : std::chrono::floor<Duration>(now.time_since_epoch());
    // Saturate so that "practically forever" cannot wrap round into "already over"; each test is
    // written so that it cannot overflow itself.
    if (timeout > Duration::zero() && since > Duration::max() - timeout) {
        return Deadline::max();
    }
    if (timeout < Duration::zero() && since < Duration::min() - timeout) {
        return Deadline::min();
    }
    return Deadline(since + timeout);
}

bool TokenStateTimeout::hasPassed(Deadline deadline, Clock::time_point now)
{
    // Compared in microseconds, as a saturated deadline would overflow in the clock's nanoseconds; the
    // deadline is a whole microsecond, so rounding now down decides exactly as nanoseconds would.
    return std::chrono::floor<std::chrono::microseconds>(now) >= deadline;
}

bool TokenStateTimeout::isCancelled() const
{
    return TokenStateBool::isCancelled() || timedOut();
}

void TokenStateTimeout::throwAppropriateExceptionIfCancelled() const
{
    TokenStateBool::throwAppropriateExceptionIfCancelled();
    if (timedOut()) {
        throw TimeoutException("Operation timed out.");
    }
}

bool TokenStateTimeout::timedOut() const
{
    return hasPassed(m_deadline, Clock::now());
}

TokenStateTimeout::Deadline TokenStateTimeout::deadline() const
{
    return m_deadline;
}

} // namespace VNT::Cancellation::Impl
