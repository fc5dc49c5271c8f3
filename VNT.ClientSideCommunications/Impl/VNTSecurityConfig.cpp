/*
 * Maps the security bootstrap record and the local service record to and from named fields. Each
 * clear resets its record by assigning a default-built copy, so Version returns to "1.0".
 */
#include "VNTSecurityConfig.h"

#include <stdexcept>

namespace VNT::ClientCommunications {

std::string VNTSecurityConfig::getSsdsBootstrapCertificate() const
{
    // The mapper fills this flag on reading, so an absent certificate is told apart from an empty
    // one; ssdsUri has no such flag.
    if (!ssdsBootstrapCertificatePresent)
        throw std::runtime_error("Configuration does not have ssdsBootstrapCertificate set.");
    return ssdsBootstrapCertificate;
}

void VNTSecurityConfig::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("ssdsUri", ssdsUri, nullptr);
    mapper.Map("ssdsBootstrapCertificate", ssdsBootstrapCertificate, &ssdsBootstrapCertificatePresent);
}

void VNTSecurityConfig::clear()
{
    *this = VNTSecurityConfig();
}

void LocalServiceStorageDto::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("Version", Version, nullptr);
    mapper.Map("Guid", Guid, nullptr);
}

void LocalServiceStorageDto::clear()
{
    *this = LocalServiceStorageDto();
}

} // namespace VNT::ClientCommunications
