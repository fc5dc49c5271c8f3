#include "ServiceEndpoint.h"

#include "CommunicationsError.h"
#include "VNTUri.h"

#include <stdexcept>
#include <string>

namespace VNT::ClientCommunications {

namespace {

// The endpoint text itself stays out of the message: the record came from
// outside and a refused one may hold user information.
[[noreturn]] void refuse(IService const& service, std::string const& why)
{
    std::string const what = service.getId().empty() ? "the address" : "the address of service " + service.getId();
    throw CommunicationsError(what + " cannot be used: " + why);
}

VNTZVCore::Uri parsedEndpoint(IService const& service)
{
    try {
        return VNTZVCore::Uri(service.getEndpointUri());
    } catch (std::invalid_argument const& error) {
        refuse(service, error.what());
    }
}

unsigned short portOf(IService const& service, std::string const& text)
{
    unsigned long const port = text.empty() ? 0 : std::stoul(text);
    if (port < 1 || port > 65535)
        refuse(service, "its port is not a number from 1 to 65535");
    return static_cast<unsigned short>(port);
}

// A registered certificate pins the server's key; without one the system's
// trust store and the host name judge it, unless a setting waives that.
VNTZVCore::ZVCertificateValidationPolicy policyFor(std::string const& certificate, UnregisteredCertificateTrust trust)
{
    if (!certificate.empty())
        return {.mode = 2, .certificate = certificate};
    return {.mode = trust == UnregisteredCertificateTrust::Unchecked ? 0 : 1, .certificate = {}};
}

} // namespace

ServiceEndpoint ServiceEndpoint::FromService(IService const& service, UnregisteredCertificateTrust trust)
{
    VNTZVCore::Uri const uri = parsedEndpoint(service);
    if (uri.Protocol != "http" && uri.Protocol != "https")
        refuse(service, "it does not begin with http:// or https://");
    ServiceEndpoint endpoint{.parameters = {uri.Host, portOf(service, uri.Port)}, .basePath = uri.Path};
    endpoint.parameters.EnableSSL(uri.Protocol == "https");
    endpoint.parameters.CertificateValidationPolicy(policyFor(service.getEndpointCertificate(), trust));
    return endpoint;
}

} // namespace VNT::ClientCommunications
