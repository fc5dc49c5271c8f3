/*
 * Looks up the services at one directory path and caches the JSON answer in key-value storage
 * under that path. Find returns the cached record while its expiry lies ahead. Otherwise it asks
 * the directory, keeping a record that is past expiry but inside its stale limit as a fallback for
 * when the call fails. A successful answer is parsed, stamped with the lifetime from its
 * Cache-Control header, saved and returned. Unreadable or too-old entries are removed from
 * storage, so the next call asks anew.
 */
#include "ServiceFinder.h"

#include "CacheControl.h"
#include "CorrelationHeaders.h"
#include "FoundServices.h"
#include "OutsideText.h"
#include "RootRequestMetaData.h"

#include <stdexcept>

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

namespace {

// A directory that does not answer a stale request quickly costs the
// caller one attempt of this length before the cached answer is used.
constexpr std::chrono::microseconds kStaleRequestTimeout = std::chrono::seconds(6);

} // namespace

ServiceFinder::ServiceFinder(std::shared_ptr<IServiceGateway> gateway,
                             std::shared_ptr<IServiceRequestFactory> requestFactory,
                             std::shared_ptr<IKeyValueStorage> storage,
                             std::shared_ptr<VNT::LibraryLogger::ILogger> logger, std::string path, Clock clock)
    : m_gateway(std::move(gateway)), m_requestFactory(std::move(requestFactory)), m_storage(std::move(storage)),
      m_logger(std::move(logger)), m_path(std::move(path)),
      m_defaultMetaData(RootRequestMetaData::getNonInfrastructureMetaData(CorrelationHeaders::kFindServices)),
      m_clock(std::move(clock))
{
}

std::shared_ptr<IFoundServices> ServiceFinder::Find(VNT::Cancellation::Token token)
{
    return Find(m_defaultMetaData, token);
}

std::shared_ptr<IFoundServices> ServiceFinder::Find(std::shared_ptr<IRootRequestMetaData> metaData,
                                                    VNT::Cancellation::Token token)
{
    std::optional<FoundServicesDto> cached = readCache();
    // A cached record is used as it is only while its expiry is strictly after now; otherwise it
    // is passed on as the stale fallback.
    if (cached && cached->getExpiry() > m_clock()) {
        LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Trace, "Returning cached result for ", m_path);
        TraceFoundServices(*cached, "cache");
        return std::make_shared<FoundServices>(*cached);
    }
    return askDirectory(makeRequest(std::move(metaData), token, cached.has_value()), cached);
}

std::optional<FoundServicesDto> ServiceFinder::readCache()
{
    // Without storage there is no cache: every call asks the directory and nothing is saved.
    if (!m_storage)
        return std::nullopt;
    std::string const text = m_storage->read(m_path);
    if (text.empty())
        return std::nullopt;
    std::optional<FoundServicesDto> record = parseCacheEntry(text);
    // Past the stale limit a record is no use even as a fallback, so it is dropped and the
    // directory is asked with the normal retries.
    if (record && record->getStaleLimit() < m_clock()) {
        LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Trace,
                   "Removing cached result older than maximum age.");
        m_storage->remove(m_path);
        return std::nullopt;
    }
    return record;
}

std::optional<FoundServicesDto> ServiceFinder::parseCacheEntry(std::string const& text)
{
    FoundServicesDto record(m_clock);
    // Only a std::runtime_error from parsing is treated as an unreadable entry; other exceptions
    // reach the caller.
    try {
        VNT::ObjectMapping::DeserializeFromJSON(record, text);
        return record;
    } catch (std::runtime_error const& error) {
        // Another run may have left anything here; asking anew beats
        // failing every call until someone deletes the entry.
        LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Warning, "Removing unreadable cached result for ",
                   m_path, ": ", error.what());
        m_storage->remove(m_path);
        return std::nullopt;
    }
}

std::shared_ptr<IServiceRequest> ServiceFinder::makeRequest(std::shared_ptr<IRootRequestMetaData> metaData,
                                                            VNT::Cancellation::Token token, bool haveStale)
{
    auto request = m_requestFactory->Create("GET", m_path, "1", std::move(metaData));
    request->setCancellationToken(std::move(token));
    // With a stale answer in hand, the finder makes one attempt of at most 6 seconds with no
    // retries, since the cached record will serve if it fails.
    if (haveStale) {
        request->setMaxRetries(0);
        request->setCommunicationsTimeout(kStaleRequestTimeout);
        request->setOverallTimeout(kStaleRequestTimeout);
    }
    return request;
}

std::shared_ptr<IFoundServices> ServiceFinder::askDirectory(std::shared_ptr<IServiceRequest> request,
                                                            std::optional<FoundServicesDto> const& stale)
{
    try {
        auto const response = m_gateway->CallForString(std::move(request), VNT::Cancellation::Token::none());
        // Any status below 300 is taken as a directory answer.
        if (response->getHttpStatus() < 300)
            return acceptAnswer(*response);
        std::string const text = "HTTP error " + std::to_string(response->getHttpStatus()) + ": " +
                                 VNT::LibraryLogger::EscapedOutsideText(response->getBody());
        LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Error, text);
        // Example: a 503 with a stale record logs the escaped body and returns that record.
        // Without one, the runtime_error thrown below is caught, logged again and rethrown.
        if (stale) {
            auto found = fromCache(*stale);
            TraceFoundServices(*stale, "cache");
            return found;
        }
        throw std::runtime_error(text);
    } catch (std::exception const& error) {
        // This catch also covers failures in acceptAnswer, such as an unparsable body or a failed
        // save, which likewise fall back to the stale record.
        LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Error, "Caught exception: ", error.what());
        if (stale)
            return fromCache(*stale);
        throw;
    }
}

std::shared_ptr<IFoundServices> ServiceFinder::fromCache(FoundServicesDto const& record)
{
    LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Trace, "Returning cached result.");
    return std::make_shared<FoundServices>(record);
}

std::shared_ptr<IFoundServices> ServiceFinder::acceptAnswer(IStringServiceResponse& response)
{
    FoundServicesDto record(m_clock);
    VNT::ObjectMapping::DeserializeFromJSON(record, response.getBody());
    if (m_storage) {
        LogMessage(m_logger, __FILE__, __LINE__, "Find", ILogger::Trace, "Storing result in cache.");
        // The lifetime is applied only when the answer will be stored; without storage the record
        // is returned just as parsed.
        SetCacheParameters(response, record);
        m_storage->save(m_path, VNT::ObjectMapping::SerializeToJSON(record));
    }
    TraceFoundServices(record, "SSDS");
    return std::make_shared<FoundServices>(record);
}

void ServiceFinder::SetCacheParameters(IStringServiceResponse& response, FoundServicesDto& record)
{
    // A missing or unparsable header leaves the record's expiry and stale time as they were after
    // parsing.
    if (!response.hasHeaderField("Cache-Control"))
        return;
    std::optional<CacheLifetime> const lifetime = parseCacheControl(response.getHeaderField("Cache-Control"));
    if (!lifetime)
        return;
    // expiryTime is in whole seconds since the epoch: now at 1000 seconds with max-age 3600 stores
    // 4600. saturatingAdd keeps a huge max-age from overflowing.
    record.expiryTime =
        std::chrono::duration_cast<std::chrono::seconds>(saturatingAdd(m_clock(), lifetime->maxAge).time_since_epoch())
            .count();
    record.maxStaleTime = lifetime->staleWhileRevalidate;
}

void ServiceFinder::TraceFoundServices(FoundServicesDto const& record, std::string const& source)
{
    // An answer listing no services is only warned about here and is still returned to the caller.
    if (record.local.empty() && record.remote.empty()) {
        LogMessage(m_logger, __FILE__, __LINE__, "TraceFoundServices", ILogger::Warning, "Loaded zero services from ",
                   source, " for ", m_path);
        return;
    }
    LogMessage(m_logger, __FILE__, __LINE__, "TraceFoundServices", ILogger::Trace, "Loaded from ", source, " for ",
               m_path);
    for (auto const& service : record.local)
        LogMessage(m_logger, __FILE__, __LINE__, "TraceFoundServices", ILogger::Trace, "local ", service.serviceName,
                   " at ", service.endpointUrl);
    for (auto const& service : record.remote)
        LogMessage(m_logger, __FILE__, __LINE__, "TraceFoundServices", ILogger::Trace, "remote ", service.serviceName,
                   " at ", service.endpointUrl);
}

} // namespace VNT::ClientCommunications
