#pragma once
// An answer whose 2xx body went to the caller's writer; any other body is
// kept as the error body.
#include "IStreamServiceResponse.h"
#include "ServiceResponse.h"

namespace VNT::ClientCommunications {

class StreamServiceResponse : public IStreamServiceResponse
{
public:
    StreamServiceResponse(ServiceResponse response, std::string errorBody);

    // The status and fields are read from the client at this moment.
    static std::shared_ptr<IStreamServiceResponse> Create(VNTZVCore::ZVKumiroSyncHttpClient& client,
                                                          std::shared_ptr<IService> service, std::string errorBody);

    int getHttpStatus() override;
    std::shared_ptr<IService> getService() override;
    bool hasHeaderField(std::string const& name) override;
    std::string getHeaderField(std::string const& name) override;
    void getAllHeaderFields(HeaderFieldVisitor visitor) override;
    std::string getErrorBody() override;

private:
    ServiceResponse m_response;
    std::string m_errorBody;
};

} // namespace VNT::ClientCommunications
