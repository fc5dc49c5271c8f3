#include "TokenStateTimeout.h"

#include "CancellationExceptions.h"

namespace VNT::Cancellation::Impl {

namespace {

using Deadline = TokenStateTimeout::Deadline;

// Compared in microseconds: a saturated deadline would overflow in the clock's nanoseconds.
Deadline Now()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(TokenStateTimeout::Clock::now());
}

Deadline DeadlineAfter(std::chrono::microseconds timeout)
{
    using Duration = std::chrono::microseconds;
    const Duration since = Now().time_since_epoch();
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

} // namespace

TokenStateTimeout::TokenStateTimeout(std::chrono::microseconds timeout) : m_deadline(DeadlineAfter(timeout)) {}

TokenStateTimeout::TokenStateTimeout(Deadline deadline) : m_deadline(deadline) {}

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
    return Now() >= m_deadline;
}

Deadline TokenStateTimeout::deadline() const
{
    return m_deadline;
}

} // namespace VNT::Cancellation::Impl
