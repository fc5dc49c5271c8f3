#pragma once
// Where and how one service is reached: the connection parameters and the
// base path from its endpoint URI and registered certificate. The scheme
// is compared without regard to case; anything but http and https, and a
// port that is not a number from 1 to 65535, is refused rather than cut
// down or sent in clear.
#include "IService.h"
#include "VNTZVKumiroConnectionParameters.h"

#include <string>

namespace VNT::ClientCommunications {

// How an HTTPS endpoint without a registered certificate is judged: by the
// system's trust store and its host name, or (only when a setting asks for
// it, as tests do) not at all.
enum class UnregisteredCertificateTrust
{
    SystemTrust,
    Unchecked,
};

struct ServiceEndpoint
{
    // Throws CommunicationsError naming the endpoint (never its user
    // information) when it cannot be reached as given.
    static ServiceEndpoint FromService(IService const& service, UnregisteredCertificateTrust trust);

    VNTZVCore::ZVKumiroConnectionParameters parameters;
    // The URI's path; its query is dropped.
    std::string basePath;
};

} // namespace VNT::ClientCommunications
