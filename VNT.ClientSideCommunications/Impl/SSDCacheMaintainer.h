#pragma once
// The thread that keeps the directory cache current: it asks the directory
// for its own endpoints when the cache is due, then 18 to 24 hours later;
// a failed or empty answer keeps the cache and tries again 5 minutes to 4
// hours later. A cache due further ahead than 24 hours is refreshed after
// 24 hours. Stop (and the destructor) cancels a refresh in flight and
// joins the thread without waiting for the network.
#include "ClockAndRandom.h"
#include "IFoundServicesCache.h"
#include "IRootRequestMetaData.h"
#include "IServiceFinder.h"
#include "LibraryLogger.h"

#include "Cancellation.h"

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace VNT::ClientCommunications {

// Times are read from clock. The thread rechecks the clock at least every
// recheck, so that a wall clock moved forward (resume, time sync) is seen.
struct CacheMaintainerTiming
{
    Clock clock = systemClock();
    // Empty: one value of a random device on /dev/urandom per round.
    UniformRandom random;
    std::chrono::steady_clock::duration recheck = std::chrono::minutes(1);
};

class SSDCacheMaintainer
{
public:
    SSDCacheMaintainer(std::shared_ptr<IServiceFinder> finder, std::shared_ptr<IFoundServicesCache> cache,
                       std::shared_ptr<VNT::LibraryLogger::ILogger> logger, CacheMaintainerTiming timing = {});
    ~SSDCacheMaintainer();
    SSDCacheMaintainer(SSDCacheMaintainer const&) = delete;
    SSDCacheMaintainer& operator=(SSDCacheMaintainer const&) = delete;

    // Once; std::system_error when the thread cannot start.
    void Start();
    // Does nothing when not started.
    void Stop();

private:
    void MaintainCache();
    // False when told to stop.
    bool waitUntil(std::chrono::system_clock::time_point next);
    std::chrono::system_clock::time_point refresh();
    // now + a whole number of units drawn uniformly from low to high.
    std::chrono::system_clock::time_point afterRandom(std::minstd_rand& generator, long long low, long long high,
                                                      long long unitSeconds);
    void TellThreadToExit();

    std::shared_ptr<IServiceFinder> m_finder;
    std::shared_ptr<IFoundServicesCache> m_cache;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::shared_ptr<IRootRequestMetaData> m_metaData;
    CacheMaintainerTiming m_timing;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    VNT::Cancellation::TokenSource m_tokenSource;
    std::thread m_thread;
};

} // namespace VNT::ClientCommunications
