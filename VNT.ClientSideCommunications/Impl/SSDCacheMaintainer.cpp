/*
 * Runs one background thread that keeps the directory cache current. The constructor fills in the
 * timing and fixes the request metadata, and Start launches MaintainCache, which alternates
 * waitUntil and refresh until waitUntil sees the stop flag. The flag and the condition variable
 * are both guarded by m_mutex. In one locked step, TellThreadToExit sets the flag, cancels the
 * token that refresh hands to the finder, and wakes the waiter. Stop, which the destructor also
 * calls, joins the thread before any member the thread uses is destroyed.
 */
#include "SSDCacheMaintainer.h"

#include "CorrelationHeaders.h"
#include "ObjectMapping.h"
#include "RootRequestMetaData.h"

#include <random>
#include <stdexcept>

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

constexpr long long kMinute = 60;
// However far ahead a cache file says, the directory is asked again within
// a day, so that a damaged or hostile expiry cannot freeze the list.
constexpr long long kLatestRefreshSeconds = 1440 * kMinute;

std::string timeText(std::chrono::system_clock::time_point point)
{
    auto micro = std::chrono::time_point_cast<std::chrono::microseconds>(point);
    return VNT::ObjectMapping::SerializeToJSON(micro);
}

CacheMaintainerTiming completed(CacheMaintainerTiming timing)
{
    // An empty random source is replaced here by the device one, so refresh can always call it.
    if (!timing.random)
        timing.random = deviceRandom();
    return timing;
}

} // namespace

SSDCacheMaintainer::SSDCacheMaintainer(std::shared_ptr<IServiceFinder> finder,
                                       std::shared_ptr<IFoundServicesCache> cache,
                                       std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                       CacheMaintainerTiming timing)
    : m_finder(std::move(finder)), m_cache(std::move(cache)), m_logger(std::move(logger)),
      m_metaData(RootRequestMetaData::getInfrastructureMetaData(CorrelationHeaders::kUpdateSsdsSeedNodes)),
      m_timing(completed(std::move(timing))), m_tokenSource(VNT::Cancellation::TokenSource::makeState())
{
}

SSDCacheMaintainer::~SSDCacheMaintainer()
{
    Stop();
}

void SSDCacheMaintainer::Start()
{
    if (m_thread.joinable())
        throw std::logic_error("the cache maintainer is already running");
    m_thread = std::thread([this] { MaintainCache(); });
}

void SSDCacheMaintainer::Stop()
{
    if (!m_thread.joinable())
        return;
    TellThreadToExit();
    m_thread.join();
}

void SSDCacheMaintainer::TellThreadToExit()
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    m_stop = true;
    m_tokenSource.cancel();
    // The waiter holds this same mutex when it checks m_stop, so setting the flag under it means a
    // notify cannot fall between that check and the wait.
    m_wake.notify_all();
}

void SSDCacheMaintainer::MaintainCache()
{
    // The first wait ends at the cache's own expiry, capped a day ahead. For a file claiming an
    // expiry 30 days out, next is now plus 86400 seconds.
    auto next = std::min(m_cache->ExpiryTime(), saturatingAdd(m_timing.clock(), kLatestRefreshSeconds));
    LogMessage(m_logger, __FILE__, __LINE__, "MaintainCache", ILogger::Debug,
               "Thread started, next refresh time: ", timeText(next));
    while (waitUntil(next))
        next = refresh();
    LogMessage(m_logger, __FILE__, __LINE__, "MaintainCache", ILogger::Debug, "Thread exiting.");
}

bool SSDCacheMaintainer::waitUntil(std::chrono::system_clock::time_point next)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        auto const now = m_timing.clock();
        if (now >= next)
            return true;
        auto const left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(next - now);
        // Waking at least every recheck lets a wall clock that jumped forward be noticed. A
        // spurious or early wakeup just loops and reads the clock again.
        m_wake.wait_for(lock, std::min(left, m_timing.recheck));
    }
    return false;
}

std::chrono::system_clock::time_point SSDCacheMaintainer::refresh()
{
    // One draw of the random source per round seeds the round's generator.
    std::minstd_rand generator(m_timing.random() % std::minstd_rand::modulus);
    try {
        LogMessage(m_logger, __FILE__, __LINE__, "MaintainCache", ILogger::Debug, "Refreshing SSDS cache");
        auto found = m_finder->Find(m_metaData, m_tokenSource.getToken());
        // An empty list would leave no directory to ask ever again.
        if (found->getAllServices().empty())
            throw std::runtime_error("the directory listed none of its endpoints");
        // Success schedules the next refresh 1080 to 1440 minutes ahead; a draw of 1200 gives
        // 72000 seconds, twenty hours.
        auto const next = afterRandom(generator, 1080, 1440, kMinute);
        LogMessage(m_logger, __FILE__, __LINE__, "MaintainCache", ILogger::Debug,
                   "Next refresh time: ", timeText(next));
        // Saving is inside the try, so a failed write is handled like a failed lookup and the
        // returned time is a retry time.
        m_cache->Save(found, next);
        return next;
    } catch (std::exception const& error) {
        LogMessage(m_logger, __FILE__, __LINE__, "MaintainCache", ILogger::Error,
                   "Failed to get fresh SSDS list due to exception: ", error.what());
        // Failure retries after 300 to 14400 seconds. A stop during the call still ends the loop,
        // because waitUntil checks m_stop before it waits.
        auto const next = afterRandom(generator, 300, 14400, 1);
        LogMessage(m_logger, __FILE__, __LINE__, "MaintainCache", ILogger::Debug,
                   "Next attempt time: ", timeText(next));
        return next;
    }
}

std::chrono::system_clock::time_point SSDCacheMaintainer::afterRandom(std::minstd_rand& generator, long long low,
                                                                      long long high, long long unitSeconds)
{
    std::uniform_int_distribution<long long> draw(low, high);
    return saturatingAdd(m_timing.clock(), draw(generator) * unitSeconds);
}

} // namespace VNT::ClientCommunications
