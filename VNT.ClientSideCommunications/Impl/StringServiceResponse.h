#pragma once
// An answer with its whole body.
#include "IStringServiceResponse.h"
#include "ServiceResponse.h"

namespace VNT::ClientCommunications {

class StringServiceResponse : public IStringServiceResponse
{
public:
    StringServiceResponse(ServiceResponse response, std::string body);

    // The status and fields are read from the client at this moment.
    static std::shared_ptr<IStringServiceResponse> Create(VNTZVCore::ZVKumiroSyncHttpClient& client,
                                                          std::shared_ptr<IService> service, std::string body);

    int getHttpStatus() override;
    std::shared_ptr<IService> getService() override;
    bool hasHeaderField(std::string const& name) override;
    std::string getHeaderField(std::string const& name) override;
    void getAllHeaderFields(HeaderFieldVisitor visitor) override;
    std::string getBody() override;

private:
    ServiceResponse m_response;
    std::string m_body;
};

} // namespace VNT::ClientCommunications
