#pragma once
// Status, answering service and header fields of one answer; field names
// are one key whatever their case. Unchanged once built.
#include "IServiceResponse.h"

#include <map>
#include <utility>
#include <vector>

namespace VNTZVCore {
class ZVKumiroSyncHttpClient;
}

namespace VNT::ClientCommunications {

class ServiceResponse : public IServiceResponse
{
public:
    // Less-than on the names mapped to lower case by the classic locale.
    struct CaseInsensitiveCompare
    {
        bool operator()(std::string const& left, std::string const& right) const;
    };
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    // Of two fields whose names differ only in case, the first is kept.
    ServiceResponse(int status, std::shared_ptr<IService> service, HeaderFields const& fields);
    // The status and fields the client holds now.
    ServiceResponse(VNTZVCore::ZVKumiroSyncHttpClient& client, std::shared_ptr<IService> service);

    int getHttpStatus() override;
    std::shared_ptr<IService> getService() override;
    bool hasHeaderField(std::string const& name) override;
    std::string getHeaderField(std::string const& name) override;
    void getAllHeaderFields(HeaderFieldVisitor visitor) override;

private:
    int m_status;
    std::shared_ptr<IService> m_service;
    std::map<std::string, std::string, CaseInsensitiveCompare> m_headers;
};

} // namespace VNT::ClientCommunications
