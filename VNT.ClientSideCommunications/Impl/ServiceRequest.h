#pragma once
// The request every caller builds: verb, relative URL, header fields in
// byte order of their names, an optional body, time-outs, a cancellation
// token and the retry limit.
#include "IServiceRequest.h"

#include <climits>
#include <map>

namespace VNT::ClientCommunications {

class ServiceRequest : public IServiceRequest
{
public:
    ServiceRequest(std::string verb, std::string relativeUrl);

    // Every default below and one field "Contract-Version"; a relative URL
    // that does not start with '/' or '?' gets a '/' in front (an empty one
    // stays empty).
    static std::shared_ptr<IServiceRequest> Create(std::string const& verb, std::string const& relativeUrl,
                                                   std::string const& contractVersion);

    void addHeader(std::string const& name, std::string const& value) override;
    void removeHeader(std::string const& name) override;
    void setBody(std::shared_ptr<ISyncReader> reader) override;
    void setBody(std::string const& text) override;
    // Throws std::runtime_error("Not implemented.") and changes nothing.
    void setBodyFromFilePath(std::string const& path) override;
    void setCommunicationsTimeout(std::chrono::microseconds timeout) override;
    void setOverallTimeout(std::chrono::microseconds timeout) override;
    void setCancellationToken(VNT::Cancellation::Token token) override;
    void setMaxRetries(int maxRetries) override;
    std::string getHttpVerb() override;
    std::string getRelativeUrl() override;
    void getAllHeaderFields(HeaderFieldVisitor visitor) override;
    std::shared_ptr<ISyncReader> getBodyReader() override;
    std::chrono::microseconds getCommunicationsTimeout() override;
    VNT::Cancellation::TokenSource makeOverallCancellationTokenSource() override;
    int getMaxRetries() override;
    std::string getHeader(std::string const& name) override;

private:
    std::string m_verb;
    std::string m_relativeUrl;
    std::map<std::string, std::string> m_headers;
    std::shared_ptr<ISyncReader> m_bodyReader;
    std::chrono::microseconds m_communicationsTimeout = std::chrono::seconds(100);
    std::chrono::microseconds m_overallTimeout = std::chrono::seconds(300);
    VNT::Cancellation::Token m_token = VNT::Cancellation::Token::none();
    int m_maxRetries = INT_MAX;
};

} // namespace VNT::ClientCommunications
