/*
 * Queries the finder once, with no way to cancel, and collects the AaSigningCert value of each
 * returned service in the finder's order.
 */
#include "AaSigningCertificateFinder.h"

namespace VNT::ClientCommunications {

AaSigningCertificateFinder::AaSigningCertificateFinder(std::shared_ptr<IServiceFinder> finder)
    : m_finder(std::move(finder))
{
}

std::list<std::string> AaSigningCertificateFinder::GetAaSigningCertificates()
{
    std::list<std::string> certificates;
    for (auto const& service : m_finder->Find(VNT::Cancellation::Token::none())->getAllServices()) {
        auto const properties = service->getProperties();
        auto const found = properties.find("AaSigningCert");
        // Services without the property are skipped; equal values from two services are both kept,
        // and no match gives an empty list.
        if (found != properties.end())
            certificates.push_back(found->second);
    }
    return certificates;
}

} // namespace VNT::ClientCommunications
