/*
 * Gets an OAuth2 token by POSTing a client-credentials form to the token path through the gateway,
 * then reads the JSON answer into an OAuth2Token. A status that is not success goes to
 * throwRefusal instead. throwRefusal logs the escaped body and turns a 3xx into RedirectRefused.
 * Otherwise it throws the parsed OAuth2Exception, or a runtime_error with the status and escaped
 * body when the answer carries no error code.
 */
#include "OAuth2ServiceGatewayClient.h"

#include "OAuth2Exception.h"
#include "OutsideText.h"
#include "PercentEncoding.h"
#include "RedirectRefused.h"
#include "ZVHttpStatus.h"

namespace VNT::ClientCommunications {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

OAuth2ServiceGatewayClient::OAuth2ServiceGatewayClient(std::shared_ptr<IServiceGateway> gateway,
                                                       std::shared_ptr<IServiceRequestFactory> requestFactory,
                                                       std::string tokenPath,
                                                       std::shared_ptr<VNT::LibraryLogger::ILogger> logger)
    : m_gateway(std::move(gateway)), m_requestFactory(std::move(requestFactory)), m_tokenPath(std::move(tokenPath)),
      m_logger(std::move(logger))
{
}

OAuth2Token OAuth2ServiceGatewayClient::GetToken(std::string const& serviceName,
                                                 std::shared_ptr<IRootRequestMetaData> meta,
                                                 VNT::Cancellation::Token token)
{
    std::shared_ptr<IServiceRequest> const request =
        m_requestFactory->Create("POST", m_tokenPath, "1", std::move(meta));
    request->addHeader("Content-Type", "application/x-www-form-urlencoded");
    // percentEncode escapes "&" and "=", so a name such as "a&scope=x" stays one field value; it
    // throws std::invalid_argument for text that is not UTF-8.
    request->setBody("grant_type=client_credentials&servicename=" + percentEncode(serviceName));
    LogMessage(m_logger, __FILE__, __LINE__, "GetToken", ILogger::Trace, "Getting token for ", serviceName);
    std::shared_ptr<IStringServiceResponse> const response = m_gateway->CallForString(request, token);
    int const status = response->getHttpStatus();
    std::string const body = response->getBody();
    if (!zvHttpStatusIsSuccess(status))
        throwRefusal(serviceName, *response, body);
    OAuth2Token answer;
    // Reading is non-strict, so a success body without access_token still returns, with that field
    // empty.
    VNT::ObjectMapping::DeserializeFromJSON(answer, body);
    return answer;
}

// The server's words reach traces and messages only escaped and cut short:
// a refusal may be as long, and hold whatever, as the server likes.
void OAuth2ServiceGatewayClient::throwRefusal(std::string const& serviceName, IServiceResponse& response,
                                              std::string const& body)
{
    int const status = response.getHttpStatus();
    std::string const quoted = VNT::LibraryLogger::EscapedOutsideText(body);
    LogMessage(m_logger, __FILE__, __LINE__, "GetToken", ILogger::Error, "Failed to get token for ", serviceName,
               ".  HTTP status: ", status, ", response body: ", quoted);
    // Runs before the body is parsed, so a 3xx answer surfaces as RedirectRefused whatever its
    // body holds.
    RefuseRedirect(response);
    OAuth2Exception error;
    try {
        VNT::ObjectMapping::DeserializeFromJSON(error, body);
    } catch (std::runtime_error const&) {
        // A body that cannot be read leaves no error code, so the generic runtime_error below is
        // thrown instead.
        error.error.clear();
    }
    // An answer without an "error" code would say nothing of what happened.
    if (error.error.empty())
        throw std::runtime_error("OAuth2 request failed with response code " + std::to_string(status) +
                                 " and response body " + quoted);
    // what() returns this field, so the server's code is escaped before any message built from the
    // exception shows it.
    error.error = VNT::LibraryLogger::EscapedOutsideText(error.error);
    throw error;
}

} // namespace VNT::ClientCommunications
