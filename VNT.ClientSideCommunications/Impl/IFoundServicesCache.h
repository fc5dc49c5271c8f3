#pragma once
// A set of found services kept in memory and in one stored file, with the
// time it should be refreshed. Any thread; Load hands out a shared set that
// is never changed afterwards (Save installs a new one).
#include "IFoundServices.h"

#include <chrono>
#include <memory>

namespace VNT::ClientCommunications {

class IFoundServicesCache
{
public:
    virtual std::chrono::system_clock::time_point ExpiryTime() = 0;
    virtual std::shared_ptr<IFoundServices> Load() = 0;
    // Writes the file first; a failed write throws and leaves the cache in
    // memory as it was.
    virtual void Save(std::shared_ptr<IFoundServices> found, std::chrono::system_clock::time_point expiry) = 0;
    virtual ~IFoundServicesCache() = default;
};

} // namespace VNT::ClientCommunications
