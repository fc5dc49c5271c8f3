#pragma once
// A finder that always returns one local service at a fixed URL and sends
// nothing. Immutable: any thread.
#include "IServiceFinder.h"

#include <string>

namespace VNT::ClientCommunications {

class ServiceFinderByUrl : public IServiceFinder
{
public:
    explicit ServiceFinderByUrl(std::string const& url);

    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) override;
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData> metaData,
                                         VNT::Cancellation::Token token) override;

private:
    std::shared_ptr<IFoundServices> m_found;
};

} // namespace VNT::ClientCommunications
