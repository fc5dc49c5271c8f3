#pragma once
// Where and how one connection is made: server and port, TLS from the first
// byte, connect time-out, local binding and the server-certificate policy.
// The value is also the key of the connection pools, so its order
// (operator<) is fixed field by field; the certificate text takes part only
// in mode 2, the one mode that compares it. No lock: each holder has a copy.
#include "VNTZVOSXCertificateValidation.h"

#include <string>

namespace VNTZVCore {

class ZVKumiroConnectionParametersIf
{
public:
    virtual ~ZVKumiroConnectionParametersIf() = default;

    // Setters return the parameters, for chaining. The port is fixed at
    // construction.
    virtual ZVKumiroConnectionParametersIf& EnableSSL(bool enable) = 0;
    virtual ZVKumiroConnectionParametersIf& ConnectTimeout(unsigned long seconds) = 0;
    virtual ZVKumiroConnectionParametersIf& ClientHost(std::string const& host) = 0;
    virtual ZVKumiroConnectionParametersIf& ClientPort(short port) = 0;
    virtual ZVKumiroConnectionParametersIf& SetServer(std::string const& server) = 0;
    virtual ZVKumiroConnectionParametersIf&
    CertificateValidationPolicy(ZVCertificateValidationPolicy const& policy) = 0;

    virtual std::string Server() const = 0;
    virtual unsigned short Port() const = 0;
    virtual bool EnableSSL() const = 0;
    virtual unsigned long ConnectTimeout() const = 0;
    virtual std::string ClientHost() const = 0;
    virtual short ClientPort() const = 0;
    virtual ZVCertificateValidationPolicy CertificateValidationPolicy() const = 0;
};

class ZVKumiroConnectionParameters final : public ZVKumiroConnectionParametersIf
{
public:
    // No TLS, connect time-out 3 s, no local binding, certificate mode 1.
    ZVKumiroConnectionParameters(std::string const& server, unsigned short port);
    explicit ZVKumiroConnectionParameters(ZVKumiroConnectionParametersIf const& other);
    ZVKumiroConnectionParameters(ZVKumiroConnectionParameters const& other) = default;
    ZVKumiroConnectionParameters& operator=(ZVKumiroConnectionParametersIf const& other);
    ZVKumiroConnectionParameters& operator=(ZVKumiroConnectionParameters const& other);
    ZVKumiroConnectionParameters& operator=(ZVKumiroConnectionParameters&& other) noexcept = default;

    ZVKumiroConnectionParametersIf& EnableSSL(bool enable) override;
    ZVKumiroConnectionParametersIf& ConnectTimeout(unsigned long seconds) override;
    ZVKumiroConnectionParametersIf& ClientHost(std::string const& host) override;
    ZVKumiroConnectionParametersIf& ClientPort(short port) override;
    ZVKumiroConnectionParametersIf& SetServer(std::string const& server) override;
    ZVKumiroConnectionParametersIf& CertificateValidationPolicy(ZVCertificateValidationPolicy const& policy) override;

    std::string Server() const override { return m_server; }
    unsigned short Port() const override { return m_port; }
    bool EnableSSL() const override { return m_enableSSL; }
    unsigned long ConnectTimeout() const override { return m_connectTimeout; }
    std::string ClientHost() const override { return m_clientHost; }
    short ClientPort() const override { return m_clientPort; }
    ZVCertificateValidationPolicy CertificateValidationPolicy() const override { return m_policy; }

    // Server, port, TLS (on first), connect time-out, client host, client
    // port (unsigned), policy mode, then the certificate in mode 2 only.
    bool operator<(ZVKumiroConnectionParameters const& other) const;

private:
    std::string m_server;
    unsigned short m_port;
    bool m_enableSSL = false;
    unsigned long m_connectTimeout = 3;
    std::string m_clientHost;
    short m_clientPort = 0;
    ZVCertificateValidationPolicy m_policy;
};

} // namespace VNTZVCore
