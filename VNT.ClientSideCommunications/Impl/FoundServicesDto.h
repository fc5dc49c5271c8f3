#pragma once
// The JSON record of one discovery answer or cache entry. A fresh record,
// and one after clear(), expires 300 seconds after the clock's now, may
// stand in stale for 604500 seconds more and lists no service. Reading is
// non-strict: a missing "expiryTime" keeps the fresh value, a missing or
// null "maxStaleTime" is 0, missing or null lists are empty and null
// elements are skipped.
#include "ClockAndRandom.h"
#include "ServiceDto.h"

#include <list>

namespace VNT::ClientCommunications {

class IFoundServices;

struct FoundServicesDto : VNT::ObjectMapping::ObjectIf
{
    static constexpr long long kFreshSeconds = 300;
    static constexpr long long kMaxStaleSeconds = 604500;

    long long expiryTime = 0; // seconds since the epoch
    long long maxStaleTime = kMaxStaleSeconds;
    bool maxStaleTimePresent = true;
    std::list<ServiceDto> local;
    bool localPresent = true;
    std::list<ServiceDto> remote;
    bool remotePresent = true;

    explicit FoundServicesDto(Clock clock = systemClock());
    // Expiry in whole seconds since the epoch; both lists from the set.
    FoundServicesDto(IFoundServices& services, std::chrono::system_clock::time_point expiry,
                     Clock clock = systemClock());

    // The expiry, and the end of the stale period (a negative stale time
    // counts as none), as time points held at the clock's limits whatever
    // the file or server said.
    std::chrono::system_clock::time_point getExpiry() const;
    std::chrono::system_clock::time_point getStaleLimit() const;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;

private:
    Clock m_clock;
};

} // namespace VNT::ClientCommunications
