/*
 * Pairs a ServiceResponse with the whole body text. Status, service and header queries go
 * unchanged to the wrapped response, while the body is held separately. Create reads the status
 * and fields from the client at the moment it is called, so it belongs after the body has been
 * read.
 */
#include "StringServiceResponse.h"

#include <utility>

namespace VNT::ClientCommunications {

StringServiceResponse::StringServiceResponse(ServiceResponse response, std::string body)
    : m_response(std::move(response)), m_body(std::move(body))
{
}

std::shared_ptr<IStringServiceResponse> StringServiceResponse::Create(VNTZVCore::ZVKumiroSyncHttpClient& client,
                                                                      std::shared_ptr<IService> service,
                                                                      std::string body)
{
    // The body string is moved in, not copied, alongside the status and fields read from the
    // client now.
    return std::make_shared<StringServiceResponse>(ServiceResponse(client, std::move(service)), std::move(body));
}

int StringServiceResponse::getHttpStatus()
{
    return m_response.getHttpStatus();
}

std::shared_ptr<IService> StringServiceResponse::getService()
{
    return m_response.getService();
}

bool StringServiceResponse::hasHeaderField(std::string const& name)
{
    return m_response.hasHeaderField(name);
}

std::string StringServiceResponse::getHeaderField(std::string const& name)
{
    // An absent name throws std::out_of_range from the map lookup underneath.
    return m_response.getHeaderField(name);
}

void StringServiceResponse::getAllHeaderFields(HeaderFieldVisitor visitor)
{
    m_response.getAllHeaderFields(std::move(visitor));
}

std::string StringServiceResponse::getBody()
{
    // Returns a copy on each call, so keep the result rather than calling again for a large body.
    return m_body;
}

} // namespace VNT::ClientCommunications
