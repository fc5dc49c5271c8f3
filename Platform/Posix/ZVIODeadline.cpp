/*
 * Keeps one deadline per thread in a thread-local. Each scope saves the deadline it found and
 * restores it on destruction, so scopes on a thread must end in the reverse order of their
 * construction.
 */
#include "ZVIODeadline.h"

#include <algorithm>

namespace {

thread_local std::optional<ZVIODeadlineScope::Clock::time_point> tDeadline;

} // namespace

ZVIODeadlineScope::ZVIODeadlineScope(std::chrono::milliseconds limit) : m_outer(tDeadline)
{
    if (limit.count() <= 0)
        return;
    Clock::time_point const own = Clock::now() + limit;
    // The nearer deadline wins: with an outer one due in 200 ms and a limit of 500 ms, the 200 ms
    // stays.
    tDeadline = m_outer ? std::min(*m_outer, own) : own;
}

ZVIODeadlineScope::~ZVIODeadlineScope()
{
    tDeadline = m_outer;
}

std::optional<std::chrono::milliseconds> zvIODeadlineLeft()
{
    if (!tDeadline)
        return std::nullopt;
    // Rounding up keeps 0.3 ms left from reading as passed.
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(*tDeadline - ZVIODeadlineScope::Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

bool zvIODeadlinePassed()
{
    std::optional<std::chrono::milliseconds> const left = zvIODeadlineLeft();
    return left && left->count() == 0;
}

std::chrono::milliseconds zvIODeadlineCut(std::chrono::milliseconds limit)
{
    std::optional<std::chrono::milliseconds> const left = zvIODeadlineLeft();
    if (!left)
        return limit;
    return limit.count() < 0 ? *left : std::min(limit, *left);
}
