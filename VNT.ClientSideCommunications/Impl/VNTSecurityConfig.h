#pragma once
// The bootstrap record of the security root ("vntsecurity.config"): where
// the service directory is and the certificate its endpoint must show.
#include "ObjectMapping.h"

#include <string>

namespace VNT::ClientCommunications {

struct VNTSecurityConfig : VNT::ObjectMapping::ObjectIf
{
    std::string ssdsUri;
    std::string ssdsBootstrapCertificate;
    bool ssdsBootstrapCertificatePresent = false;

    // Throws std::runtime_error "Configuration does not have
    // ssdsBootstrapCertificate set." when the record has none.
    std::string getSsdsBootstrapCertificate() const;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

// The record of one locally enrolled service: the id under which it is
// enrolled. The version is read but not compared.
struct LocalServiceStorageDto : VNT::ObjectMapping::ObjectIf
{
    std::string Version = "1.0";
    std::string Guid;

    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;
};

} // namespace VNT::ClientCommunications
