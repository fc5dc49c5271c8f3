#pragma once
// The request client of the modern transport: each request goes out as a
// service request through a security framework service gateway, which finds
// the service, authenticates and fails over. Answers of any status are
// results (108 when not 2xx, with status, headers and, for a request with a
// body processor, the error body kept); transport, service and token
// failures are 11, never exceptions. The compression switches are kept for
// the interface only: the gateway decides. One thread at a time.
#include "IServiceGateway.h"
#include "IServiceRequestFactory.h"
#include "ZVKumiroSyncHttpClientIf.h"
#include "ZVResponseHeaders.h"

#include <map>
#include <memory>
#include <string>

class ZVServiceGatewayHttpClient final : public ZVKumiroSyncHttpClientIf
{
public:
    ZVServiceGatewayHttpClient(std::shared_ptr<VNT::ClientCommunications::IServiceGateway> gateway,
                               std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> requestFactory);

    // "/" becomes empty; otherwise one leading "/" is ensured and one
    // trailing "/" dropped.
    ZVKumiroSyncHttpClientIf& SetBaseURL(std::string const& url) override;
    std::string GetBaseURL() const override { return m_baseUrl; }
    ZVKumiroSyncHttpClientIf& SetDisconnectAfterNextRequest(bool disconnect) override;
    ZVKumiroSyncHttpClientIf& SetTimeoutInSecondsForNextRequest(unsigned long seconds) override;
    ZVKumiroSyncHttpClientIf& SetRequestBodyProvider(ZVSyncDataReaderIf* provider) override;
    ZVKumiroSyncHttpClientIf& SetResponseBodyProcessor(ZVSyncDataWriterIf* processor) override;
    ZVKumiroSyncHttpClientIf& AddRequestHeader(std::string const& name, std::string const& value) override;
    ZVKumiroSyncHttpClientIf& SetAutomaticRequestCompression(bool on) override;
    ZVKumiroSyncHttpClientIf& SetAutomaticResponseCompression(bool on) override;
    unsigned long GetIOErrorCode() override { return m_ioErrorCode; }
    unsigned long GetResponseCode() override { return m_status; }
    bool GetResponseHeader(std::string const& name, std::string& value) const override;
    void GetAllResponseHeaders(std::function<void(char const*, char const*)> callback) const override;
    unsigned long DoRequest(std::string const& method, std::string const& path) override;

private:
    std::shared_ptr<VNT::ClientCommunications::IServiceRequest> makeRequest(std::string const& method,
                                                                            std::string const& url);
    std::shared_ptr<VNT::ClientCommunications::IServiceResponse>
    send(std::shared_ptr<VNT::ClientCommunications::IServiceRequest> const& request);
    void keepResponse(VNT::ClientCommunications::IServiceResponse& response);
    void resetRequestInputs();

    std::shared_ptr<VNT::ClientCommunications::IServiceGateway> m_gateway;
    std::shared_ptr<VNT::ClientCommunications::IServiceRequestFactory> m_requestFactory;
    std::string m_baseUrl;

    bool m_disconnect = false;
    unsigned long m_timeoutSeconds = 15;
    ZVSyncDataReaderIf* m_bodyProvider = nullptr;
    ZVSyncDataWriterIf* m_bodyProcessor = nullptr;
    std::map<std::string, std::string, CaseInsensitiveCompare> m_requestHeaders;
    bool m_requestCompressionOff = false;
    bool m_responseCompressionOff = false;

    unsigned long m_status = 0;
    unsigned long m_ioErrorCode = 0;
    ZVResponseHeaders m_responseHeaders;
};
