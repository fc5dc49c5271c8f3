/*
 * Holds one connection's parameters as a value: server and port, the TLS flag, the connect
 * time-out, the local host and port, and the certificate validation policy. It can be copied or
 * assigned from any object of the parameters interface. Its setters return the interface, so calls
 * can be chained. operator< compares the tuple built by orderOf.
 */
#include "VNTZVKumiroConnectionParameters.h"

#include <tuple>

namespace VNTZVCore {

namespace {

// A set flag sorts first, ports as unsigned numbers, and the certificate
// counts only where it is compared when connecting.
auto orderOf(ZVKumiroConnectionParameters const& p)
{
    ZVCertificateValidationPolicy const policy = p.CertificateValidationPolicy();
    // Example: EnableSSL is negated, so true sorts before false; the port cast makes -1 compare as
    // 65535, after 1. Under any mode other than 2, two objects that differ only in certificate are
    // equivalent.
    return std::make_tuple(p.Server(), p.Port(), !p.EnableSSL(), p.ConnectTimeout(), p.ClientHost(),
                           static_cast<unsigned short>(p.ClientPort()), policy.mode,
                           policy.mode == 2 ? policy.certificate : std::string());
}

} // namespace

ZVKumiroConnectionParameters::ZVKumiroConnectionParameters(std::string const& server, unsigned short port)
    : m_server(server), m_port(port)
{
}

ZVKumiroConnectionParameters::ZVKumiroConnectionParameters(ZVKumiroConnectionParametersIf const& other)
    : m_server(other.Server()), m_port(other.Port()), m_enableSSL(other.EnableSSL()),
      m_connectTimeout(other.ConnectTimeout()), m_clientHost(other.ClientHost()), m_clientPort(other.ClientPort()),
      m_policy(other.CertificateValidationPolicy())
{
}

ZVKumiroConnectionParameters& ZVKumiroConnectionParameters::operator=(ZVKumiroConnectionParametersIf const& other)
{
    if (&other != this)
        *this = ZVKumiroConnectionParameters(other);
    return *this;
}

ZVKumiroConnectionParameters& ZVKumiroConnectionParameters::operator=(ZVKumiroConnectionParameters const& other)
{
    return *this = static_cast<ZVKumiroConnectionParametersIf const&>(other);
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::EnableSSL(bool enable)
{
    m_enableSSL = enable;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ConnectTimeout(unsigned long seconds)
{
    m_connectTimeout = seconds;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ClientHost(std::string const& host)
{
    m_clientHost = host;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ClientPort(short port)
{
    m_clientPort = port;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::SetServer(std::string const& server)
{
    m_server = server;
    return *this;
}

ZVKumiroConnectionParametersIf&
ZVKumiroConnectionParameters::CertificateValidationPolicy(ZVCertificateValidationPolicy const& policy)
{
    m_policy = policy;
    return *this;
}

bool ZVKumiroConnectionParameters::operator<(ZVKumiroConnectionParameters const& other) const
{
    return orderOf(*this) < orderOf(other);
}

} // namespace VNTZVCore
