#pragma once
// The one-endpoint gateway that really sends bytes: each call makes its own
// blocking HTTP client on the shared pool, so the connection goes back to
// the pool before the call returns. Made per attempt; immutable; each call
// blocks its thread for the whole exchange. Header fields holding CR, LF
// or NUL are refused (std::invalid_argument naming the field, never the
// value) before anything is sent. Log lines carry only the "SF-" fields.
// A transport failure after a connection was made for the request carries
// RequestMayHaveArrived (ResendRule.h), so the executor can tell it from
// one that no server can have seen.
// A string answer, and the error body of a stream call, is held to 16 MiB:
// a longer one ends the call with a std::runtime_error that says so, and is
// not read to its end.
#include "CappedBodyProcessor.h"
#include "ConnectWatchPool.h"
#include "IServiceGateway.h"
#include "LibraryLogger.h"
#include "ServiceEndpoint.h"
#include "VNTZVKumiroSyncConnectionPool.h"
#include "VNTZVKumiroSyncHttpClient.h"

#include <chrono>
#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class HttpClientServiceGateway : public IServiceGateway
{
public:
    HttpClientServiceGateway(std::shared_ptr<IService> service,
                             std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPoolIf> pool,
                             std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing,
                             UnregisteredCertificateTrust trust);

    static std::shared_ptr<IServiceGateway>
    Create(std::shared_ptr<IService> service, std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPoolIf> pool,
           std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing,
           UnregisteredCertificateTrust trust = UnregisteredCertificateTrust::SystemTrust);

    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          VNT::Cancellation::Token token) override;
    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest> request,
                                                          std::shared_ptr<ISyncWriter> writer,
                                                          VNT::Cancellation::Token token) override;

    // " [" name ": " value, ... "]" of the fields whose names begin "SF-",
    // in byte order of the names; empty when there is none.
    static std::string makeCorrelationString(IServiceRequest& request);
    // Whole seconds for the HTTP client, rounded up so that no wait ends
    // before the time-out: 0 (or less) stays "no limit", and a time-out
    // below one second becomes one second rather than none.
    static unsigned long timeoutInSeconds(std::chrono::microseconds timeout);

private:
    VNTZVCore::ZVKumiroSyncHttpClient GetHttpClient(ConnectWatchPool& pool);
    void DoRequest(VNTZVCore::ZVKumiroSyncHttpClient& client, IServiceRequest& request,
                   CappedBodyProcessor& bodyProcessor, VNT::Cancellation::Token const& token,
                   ConnectWatchPool const& watch);

    std::shared_ptr<IService> m_service;
    std::shared_ptr<VNTZVCore::ZVKumiroSyncConnectionPoolIf> m_pool;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    bool m_successTracing;
    UnregisteredCertificateTrust m_trust;
};

} // namespace VNT::ClientCommunications
