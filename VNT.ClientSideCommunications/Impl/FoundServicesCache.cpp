/*
 * Holds the found-services set and its expiry in memory; the constructor reads them once from
 * storage and Save replaces them whole. Load returns the held pointer itself, so every caller
 * shares one set. Save builds and writes the JSON first and takes the mutex only to swap the
 * pointer and the expiry together, so a reader sees either the old pair or the new one.
 */
#include "FoundServicesCache.h"

#include "FoundServices.h"
#include "FoundServicesDto.h"
#include "ObjectMapping.h"

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

FoundServicesCache::FoundServicesCache(std::shared_ptr<IStorage> storage,
                                       std::shared_ptr<VNT::LibraryLogger::ILogger> logger, Clock clock)
    : m_storage(std::move(storage)), m_logger(std::move(logger)), m_clock(std::move(clock))
{
    loadFromStorage();
}

void FoundServicesCache::loadFromStorage()
{
    std::string const text = m_storage->Load();
    FoundServicesDto record(m_clock);
    try {
        if (!text.empty())
            VNT::ObjectMapping::DeserializeFromJSON(record, text);
    } catch (std::runtime_error const& error) {
        // A damaged file must not stop the library from starting: it counts
        // as never written and is replaced by the next save.
        LogMessage(m_logger, __FILE__, __LINE__, "FoundServicesCache", ILogger::Warning,
                   "Ignoring unreadable cache file: ", error.what());
        // A fresh record drops any fields the failed parse had already filled in.
        record = FoundServicesDto(m_clock);
    }
    m_expiry = record.getExpiry();
    m_found = std::make_shared<FoundServices>(record);
}

std::chrono::system_clock::time_point FoundServicesCache::ExpiryTime()
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    return m_expiry;
}

std::shared_ptr<IFoundServices> FoundServicesCache::Load()
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    return m_found;
}

void FoundServicesCache::Save(std::shared_ptr<IFoundServices> found, std::chrono::system_clock::time_point expiry)
{
    FoundServicesDto record(*found, expiry, m_clock);
    std::string const text = VNT::ObjectMapping::SerializeToJSON(record);
    LogMessage(m_logger, __FILE__, __LINE__, "Save", ILogger::Debug, "Found: ", text);
    // If this write throws, the held set and expiry stay the old ones, since the swap comes after
    // it.
    m_storage->Save(text);
    std::lock_guard<std::mutex> const lock(m_mutex);
    m_found = std::move(found);
    m_expiry = expiry;
}

} // namespace VNT::ClientCommunications
