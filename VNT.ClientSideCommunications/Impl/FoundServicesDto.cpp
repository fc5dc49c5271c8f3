/*
 * Converts between a found-services set and its JSON record. One constructor copies the set's
 * lists, the getters turn the stored seconds into time points, and ApplySerializationMap serves
 * both reading and writing through the same mapper calls.
 */
#include "FoundServicesDto.h"

#include "IFoundServices.h"

#include <algorithm>

namespace VNT::ClientCommunications {

namespace {

// Services are read through their pointers, one record each, in list order.
std::list<ServiceDto> toServiceDtoList(ServiceList const& services)
{
    std::list<ServiceDto> records;
    for (auto const& service : services)
        records.emplace_back(*service);
    return records;
}

} // namespace

FoundServicesDto::FoundServicesDto(Clock now) : m_clock(std::move(now))
{
    clear();
}

// The lists come through the getters, so they are stored in a shuffled order. duration_cast
// truncates toward zero, so an expiry 1.9 s past the epoch is stored as 1. maxStaleTime keeps its
// default 604500.
FoundServicesDto::FoundServicesDto(IFoundServices& services, std::chrono::system_clock::time_point expiry, Clock now)
    : expiryTime(std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count()),
      local(toServiceDtoList(services.getLocalServices())), remote(toServiceDtoList(services.getRemoteServices())),
      m_clock(std::move(now))
{
}

std::chrono::system_clock::time_point FoundServicesDto::getExpiry() const
{
    return saturatingTimePoint(expiryTime);
}

std::chrono::system_clock::time_point FoundServicesDto::getStaleLimit() const
{
    // A stale time of -5 counts as 0, so the limit is never before the expiry.
    return saturatingAdd(getExpiry(), std::max(maxStaleTime, 0LL));
}

void FoundServicesDto::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("expiryTime", expiryTime, nullptr);
    // Optional fields are always written: the flags only say what a
    // reading found.
    maxStaleTimePresent = localPresent = remotePresent = true;
    mapper.Map("maxStaleTime", maxStaleTime, &maxStaleTimePresent);
    VNT::ObjectMapping::MapValue(mapper, "local", local, &localPresent);
    VNT::ObjectMapping::MapValue(mapper, "remote", remote, &remotePresent);
    // A reading without the field gets 0 here, not the default 604500.
    if (!maxStaleTimePresent)
        maxStaleTime = 0;
}

void FoundServicesDto::clear()
{
    // The addition saturates, so a clock near its upper limit gives the largest value instead of
    // wrapping.
    expiryTime =
        std::chrono::duration_cast<std::chrono::seconds>(saturatingAdd(m_clock(), kFreshSeconds).time_since_epoch())
            .count();
    maxStaleTime = kMaxStaleSeconds;
    maxStaleTimePresent = localPresent = remotePresent = true;
    local.clear();
    remote.clear();
}

} // namespace VNT::ClientCommunications
