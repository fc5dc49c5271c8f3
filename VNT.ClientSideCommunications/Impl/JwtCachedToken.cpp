#include "JwtCachedToken.h"

#include <algorithm>
#include <limits>

namespace VNT::ClientCommunications {

namespace {

using SystemTime = std::chrono::system_clock::time_point;

// A file may name any moment of the years 0 to 9999, which the system
// clock's finer ticks cannot all hold: whole seconds saturate first, the
// fraction is added only where it fits.
SystemTime toSystemTime(VNT::ObjectMapping::TimePoint point)
{
    auto const whole = std::chrono::floor<std::chrono::seconds>(point);
    SystemTime const base = saturatingTimePoint(whole.time_since_epoch().count());
    if (base > SystemTime::max() - std::chrono::seconds(1) || base == SystemTime::min())
        return base;
    return base + std::chrono::duration_cast<SystemTime::duration>(point - whole);
}

} // namespace

SystemTime JwtCachedToken::getRefreshed() const
{
    return toSystemTime(lastRefreshed);
}

SystemTime JwtCachedToken::getExpiry() const
{
    constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    return saturatingAdd(getRefreshed(), static_cast<long long>(std::min(token.expires_in, kLongest)));
}

void JwtCachedToken::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    VNT::ObjectMapping::MapObject(mapper, "lastRefreshed", lastRefreshed, nullptr);
    mapper.Map("token", token, nullptr);
    bool present = true;
    mapper.Map("servicename", servicename, &present);
}

void JwtCachedToken::clear()
{
    lastRefreshed = {};
    token.clear();
    servicename.clear();
}

} // namespace VNT::ClientCommunications
