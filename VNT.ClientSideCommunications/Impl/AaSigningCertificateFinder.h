#pragma once
// Collects the "AaSigningCert" property of every authentication service
// instance that a finder returns. Holds no state of its own: any thread
// the finder allows.
#include "IAaSigningCertificateFinder.h"
#include "IServiceFinder.h"

#include <memory>

namespace VNT::ClientCommunications {

class AaSigningCertificateFinder : public IAaSigningCertificateFinder
{
public:
    explicit AaSigningCertificateFinder(std::shared_ptr<IServiceFinder> finder);

    std::list<std::string> GetAaSigningCertificates() override;

private:
    std::shared_ptr<IServiceFinder> m_finder;
};

} // namespace VNT::ClientCommunications
