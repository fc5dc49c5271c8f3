#pragma once
// A found-services set in memory with its file. The file is read once, at
// construction: one that is missing or does not parse (logged) counts as
// never written, an empty set due 300 seconds after the clock's now. The
// mutex guards the set and the expiry only; the file is written outside
// it. Any thread.
#include "ClockAndRandom.h"
#include "IFoundServicesCache.h"
#include "IStorage.h"
#include "LibraryLogger.h"

#include <mutex>

namespace VNT::ClientCommunications {

class FoundServicesCache : public IFoundServicesCache
{
public:
    FoundServicesCache(std::shared_ptr<IStorage> storage, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                       Clock clock = systemClock());

    std::chrono::system_clock::time_point ExpiryTime() override;
    std::shared_ptr<IFoundServices> Load() override;
    void Save(std::shared_ptr<IFoundServices> found, std::chrono::system_clock::time_point expiry) override;

protected:
    std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger() const { return m_logger; }

private:
    void loadFromStorage();

    std::shared_ptr<IStorage> m_storage;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    Clock m_clock;
    std::mutex m_mutex;
    std::shared_ptr<IFoundServices> m_found;
    std::chrono::system_clock::time_point m_expiry;
};

} // namespace VNT::ClientCommunications
