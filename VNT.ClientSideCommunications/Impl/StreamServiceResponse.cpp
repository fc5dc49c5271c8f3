/*
 * Pairs a ServiceResponse with the error body gathered while streaming. Each status, service and
 * header call is passed straight to that response, and getErrorBody returns the kept text. Create
 * reads the status and fields from the client when it is called, so it has to follow the transfer.
 */
#include "StreamServiceResponse.h"

#include <utility>

namespace VNT::ClientCommunications {

StreamServiceResponse::StreamServiceResponse(ServiceResponse response, std::string errorBody)
    : m_response(std::move(response)), m_errorBody(std::move(errorBody))
{
}

std::shared_ptr<IStreamServiceResponse> StreamServiceResponse::Create(VNTZVCore::ZVKumiroSyncHttpClient& client,
                                                                      std::shared_ptr<IService> service,
                                                                      std::string errorBody)
{
    // The ServiceResponse is built as a temporary from the client's current state and moved into
    // the member.
    return std::make_shared<StreamServiceResponse>(ServiceResponse(client, std::move(service)), std::move(errorBody));
}

int StreamServiceResponse::getHttpStatus()
{
    return m_response.getHttpStatus();
}

std::shared_ptr<IService> StreamServiceResponse::getService()
{
    return m_response.getService();
}

bool StreamServiceResponse::hasHeaderField(std::string const& name)
{
    return m_response.hasHeaderField(name);
}

std::string StreamServiceResponse::getHeaderField(std::string const& name)
{
    // Throws std::out_of_range from the wrapped map when the name is absent.
    return m_response.getHeaderField(name);
}

void StreamServiceResponse::getAllHeaderFields(HeaderFieldVisitor visitor)
{
    // The visitor is moved on; names arrive in the wrapped map's case-blind order.
    m_response.getAllHeaderFields(std::move(visitor));
}

std::string StreamServiceResponse::getErrorBody()
{
    return m_errorBody;
}

} // namespace VNT::ClientCommunications
