#pragma once
// One entry of the token cache: the token and the moment just before it
// was asked for. Entries are shared with every process that uses the same
// cache folder, so the field names and the time format never change.
#include "ClockAndRandom.h"
#include "OAuth2Token.h"

#include <string>

namespace VNT::ClientCommunications {

struct JwtCachedToken : VNT::ObjectMapping::ObjectIf
{
    VNT::ObjectMapping::TimePoint lastRefreshed{};
    OAuth2Token token;
    std::string servicename;

    // lastRefreshed on the system clock and lastRefreshed + expires_in,
    // held at the clock's limits whatever the file or server said.
    std::chrono::system_clock::time_point getRefreshed() const;
    std::chrono::system_clock::time_point getExpiry() const;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

} // namespace VNT::ClientCommunications
