#pragma once
// Asks the service directory, with one GET through a gateway, which
// endpoints serve a service, and keeps the answer in a shared key-value
// storage under the request path (no storage: nothing is cached). A fresh
// cached answer costs no request; a stale one turns the request into one
// attempt of at most six seconds and answers when the directory does not.
// No lock of its own: any thread.
#include "ClockAndRandom.h"
#include "FoundServicesDto.h"
#include "IKeyValueStorage.h"
#include "IServiceFinder.h"
#include "IServiceGateway.h"
#include "IServiceRequestFactory.h"
#include "IStringServiceResponse.h"
#include "LibraryLogger.h"

#include <memory>
#include <optional>
#include <string>

namespace VNT::ClientCommunications {

class ServiceFinder : public IServiceFinder
{
public:
    // path: the request path, its variable segments already encoded.
    ServiceFinder(std::shared_ptr<IServiceGateway> gateway, std::shared_ptr<IServiceRequestFactory> requestFactory,
                  std::shared_ptr<IKeyValueStorage> storage, std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                  std::string path, Clock clock = systemClock());

    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) override;
    // Without a usable cached answer, an HTTP status of 300 or more throws
    // std::runtime_error "HTTP error <status>: <body>"; the gateway's and
    // the parser's exceptions pass through.
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData> metaData,
                                         VNT::Cancellation::Token token) override;

private:
    std::optional<FoundServicesDto> readCache();
    std::optional<FoundServicesDto> parseCacheEntry(std::string const& text);
    std::shared_ptr<IServiceRequest> makeRequest(std::shared_ptr<IRootRequestMetaData> metaData,
                                                 VNT::Cancellation::Token token, bool haveStale);
    std::shared_ptr<IFoundServices> askDirectory(std::shared_ptr<IServiceRequest> request,
                                                 std::optional<FoundServicesDto> const& stale);
    std::shared_ptr<IFoundServices> acceptAnswer(IStringServiceResponse& response);
    void SetCacheParameters(IStringServiceResponse& response, FoundServicesDto& record);
    std::shared_ptr<IFoundServices> fromCache(FoundServicesDto const& record);
    void TraceFoundServices(FoundServicesDto const& record, std::string const& source);

    std::shared_ptr<IServiceGateway> m_gateway;
    std::shared_ptr<IServiceRequestFactory> m_requestFactory;
    std::shared_ptr<IKeyValueStorage> m_storage;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::string m_path;
    std::shared_ptr<IRootRequestMetaData> m_defaultMetaData;
    Clock m_clock;
};

} // namespace VNT::ClientCommunications
