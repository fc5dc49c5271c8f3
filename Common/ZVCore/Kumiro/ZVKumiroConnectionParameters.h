#pragma once
// Kumiro: our first transport, HTTP/1.1 with an in-band TLS upgrade, private body compression and a logon handshake.
//
// Everything needed to reach one Kumiro server, as one settings record:
// server and port, logon credentials and the system pass phrase, the logon
// methods to offer, TLS switches and certificate policy, time-outs, client
// binding and the names the transport selection reads. Texts are copied
// in; a text getter's pointer lives until that field is set again. The
// record is ordered (operator<) so that pools and caches can key on it:
// a strict weak order over every field, credentials included. No lock:
// each connection and pool key holds its own copy.
#include <optional>
#include <string>

// The AuthenticationProtocols bit that allows the service gateway, the
// only one set unless the caller says otherwise.
constexpr unsigned long kZVServiceGatewayProtocol = 0x10;

// Mode 1 leaves the server certificate's check to the TLS layer; any other
// mode switches it off. The text is carried and compared only.
struct ZVCertificateValidationPolicy
{
    int mode = 1;
    std::string policy;

    // The mode decides; two mode-2 policies are ordered by their texts.
    bool operator<(ZVCertificateValidationPolicy const& other) const;
};

// The settings as their users see them. Setters return the object so that
// calls chain. Not deleted through this interface.
class ZVKumiroConnectionParametersIf
{
public:
    virtual ZVKumiroConnectionParametersIf& LogonUserName(wchar_t const* name) = 0;
    virtual ZVKumiroConnectionParametersIf& LogonPassword(wchar_t const* password) = 0;
    virtual ZVKumiroConnectionParametersIf& SystemPassphrase(char const* passphrase) = 0;
    virtual ZVKumiroConnectionParametersIf& AuthenticationProtocols(unsigned long mask) = 0;
    virtual ZVKumiroConnectionParametersIf& EnableTracing(bool enable) = 0;
    virtual ZVKumiroConnectionParametersIf& EnableSSL(bool enable) = 0;
    virtual ZVKumiroConnectionParametersIf& UseTLSProtocolUpgrade(bool use) = 0;
    virtual ZVKumiroConnectionParametersIf& ConnectTimeout(unsigned long seconds) = 0;
    virtual ZVKumiroConnectionParametersIf& ChooseOpenSSL(bool choose) = 0;
    virtual ZVKumiroConnectionParametersIf& OpenSSL_CAFile(char const* path) = 0;
    virtual ZVKumiroConnectionParametersIf& OpenSSL_CADir(char const* path) = 0;
    virtual ZVKumiroConnectionParametersIf& DisableDefaultCertChecks(bool disable) = 0;
    virtual ZVKumiroConnectionParametersIf& ClientHost(char const* host) = 0;
    virtual ZVKumiroConnectionParametersIf& ClientPort(short port) = 0;
    virtual ZVKumiroConnectionParametersIf& LogonTimeout(unsigned long seconds) = 0;
    virtual ZVKumiroConnectionParametersIf& SetServer(char const* server) = 0;
    virtual ZVKumiroConnectionParametersIf&
    CertificateValidationPolicy(ZVCertificateValidationPolicy const& policy) = 0;
    virtual ZVKumiroConnectionParametersIf& UseIPv4Only(bool only) = 0;
    virtual ZVKumiroConnectionParametersIf& ServiceName(std::string const& name) = 0;
    virtual ZVKumiroConnectionParametersIf& ForceLegacyClient(bool force) = 0;
    virtual ZVKumiroConnectionParametersIf& ServiceId(std::string const& id) = 0;

    virtual char const* Server() const = 0;
    virtual unsigned short Port() const = 0;
    virtual wchar_t const* LogonUserName() const = 0;
    virtual wchar_t const* LogonPassword() const = 0;
    virtual char const* SystemPassphrase() const = 0;
    virtual unsigned long AuthenticationProtocols() const = 0;
    virtual bool EnableTracing() const = 0;
    virtual bool EnableSSL() const = 0;
    virtual bool UseTLSProtocolUpgrade() const = 0;
    virtual unsigned long ConnectTimeout() const = 0;
    virtual bool ChooseOpenSSL() const = 0;
    virtual char const* OpenSSL_CAFile() const = 0;
    virtual char const* OpenSSL_CADir() const = 0;
    // True whenever the policy's mode is not 1.
    virtual bool DisableDefaultCertChecks() const = 0;
    virtual char const* ClientHost() const = 0;
    virtual short ClientPort() const = 0;
    virtual unsigned long LogonTimeout() const = 0;
    virtual ZVCertificateValidationPolicy CertificateValidationPolicy() const = 0;
    virtual bool UseIPv4Only() const = 0;
    virtual std::string const& ServiceName() const = 0;
    virtual bool ForceLegacyClient() const = 0;
    virtual std::string const& ServiceId() const = 0;

protected:
    ~ZVKumiroConnectionParametersIf() = default;
};

class ZVKumiroConnectionParameters final : public ZVKumiroConnectionParametersIf
{
public:
    // Every other field takes its default: no credentials, the system pass
    // phrase, logon method 16, tracing on, no TLS, connect time-out 10 s,
    // logon time-out 15 s, the TLS layer's own certificate check.
    ZVKumiroConnectionParameters(char const* server, unsigned short port);
    ZVKumiroConnectionParameters(ZVKumiroConnectionParameters const& other) = default;
    explicit ZVKumiroConnectionParameters(ZVKumiroConnectionParametersIf const& other);
    ZVKumiroConnectionParameters& operator=(ZVKumiroConnectionParameters const& other) = default;
    ZVKumiroConnectionParameters& operator=(ZVKumiroConnectionParametersIf const& other);
    ~ZVKumiroConnectionParameters() = default;

    ZVKumiroConnectionParametersIf& LogonUserName(wchar_t const* name) override;
    ZVKumiroConnectionParametersIf& LogonPassword(wchar_t const* password) override;
    ZVKumiroConnectionParametersIf& SystemPassphrase(char const* passphrase) override;
    ZVKumiroConnectionParametersIf& AuthenticationProtocols(unsigned long mask) override;
    ZVKumiroConnectionParametersIf& EnableTracing(bool enable) override;
    ZVKumiroConnectionParametersIf& EnableSSL(bool enable) override;
    ZVKumiroConnectionParametersIf& UseTLSProtocolUpgrade(bool use) override;
    ZVKumiroConnectionParametersIf& ConnectTimeout(unsigned long seconds) override;
    ZVKumiroConnectionParametersIf& ChooseOpenSSL(bool choose) override;
    ZVKumiroConnectionParametersIf& OpenSSL_CAFile(char const* path) override;
    ZVKumiroConnectionParametersIf& OpenSSL_CADir(char const* path) override;
    // false gives mode 1; true gives mode 0 only from mode 1 (mode 2 stays).
    ZVKumiroConnectionParametersIf& DisableDefaultCertChecks(bool disable) override;
    ZVKumiroConnectionParametersIf& ClientHost(char const* host) override;
    ZVKumiroConnectionParametersIf& ClientPort(short port) override;
    ZVKumiroConnectionParametersIf& LogonTimeout(unsigned long seconds) override;
    ZVKumiroConnectionParametersIf& SetServer(char const* server) override;
    ZVKumiroConnectionParametersIf& CertificateValidationPolicy(ZVCertificateValidationPolicy const& policy) override;
    ZVKumiroConnectionParametersIf& UseIPv4Only(bool only) override;
    ZVKumiroConnectionParametersIf& ServiceName(std::string const& name) override;
    ZVKumiroConnectionParametersIf& ForceLegacyClient(bool force) override;
    ZVKumiroConnectionParametersIf& ServiceId(std::string const& id) override;

    char const* Server() const override { return textOf(m_server); }
    unsigned short Port() const override { return m_port; }
    wchar_t const* LogonUserName() const override { return textOf(m_logonUserName); }
    wchar_t const* LogonPassword() const override { return textOf(m_logonPassword); }
    char const* SystemPassphrase() const override { return textOf(m_systemPassphrase); }
    unsigned long AuthenticationProtocols() const override { return m_authenticationProtocols; }
    bool EnableTracing() const override { return m_enableTracing; }
    bool EnableSSL() const override { return m_enableSSL; }
    bool UseTLSProtocolUpgrade() const override { return m_useTLSProtocolUpgrade; }
    unsigned long ConnectTimeout() const override { return m_connectTimeout; }
    bool ChooseOpenSSL() const override { return m_chooseOpenSSL; }
    char const* OpenSSL_CAFile() const override { return textOf(m_openSSLCAFile); }
    char const* OpenSSL_CADir() const override { return textOf(m_openSSLCADir); }
    bool DisableDefaultCertChecks() const override { return m_certificateValidationPolicy.mode != 1; }
    char const* ClientHost() const override { return textOf(m_clientHost); }
    short ClientPort() const override { return m_clientPort; }
    unsigned long LogonTimeout() const override { return m_logonTimeout; }
    ZVCertificateValidationPolicy CertificateValidationPolicy() const override { return m_certificateValidationPolicy; }
    bool UseIPv4Only() const override { return m_useIPv4Only; }
    std::string const& ServiceName() const override { return m_serviceName; }
    bool ForceLegacyClient() const override { return m_forceLegacyClient; }
    std::string const& ServiceId() const override { return m_serviceId; }

    // Field by field in the order of the members below; the first
    // difference decides. A null text sorts first, a set flag before a
    // clear one, ports and counts as unsigned numbers.
    bool operator<(ZVKumiroConnectionParameters const& other) const;

private:
    // An owned copy of a C text; empty for a null text.
    template <class Char>
    using Text = std::optional<std::basic_string<Char>>;

    template <class Char>
    static Text<Char> copyOf(Char const* text)
    {
        return text == nullptr ? Text<Char>() : Text<Char>(text);
    }

    template <class Char>
    static Char const* textOf(Text<Char> const& text)
    {
        return text ? text->c_str() : nullptr;
    }

    int compare(ZVKumiroConnectionParameters const& other) const;

    Text<char> m_server;
    unsigned short m_port;
    Text<wchar_t> m_logonUserName;
    Text<wchar_t> m_logonPassword;
    Text<char> m_systemPassphrase;
    unsigned long m_authenticationProtocols = kZVServiceGatewayProtocol;
    bool m_enableTracing = true;
    bool m_enableSSL = false;
    bool m_useTLSProtocolUpgrade = false;
    unsigned long m_connectTimeout = 10;
    bool m_chooseOpenSSL = true;
    Text<char> m_openSSLCAFile;
    Text<char> m_openSSLCADir;
    Text<char> m_clientHost;
    short m_clientPort = 0;
    unsigned long m_logonTimeout = 15;
    ZVCertificateValidationPolicy m_certificateValidationPolicy;
    bool m_useIPv4Only = false;
    std::string m_serviceName;
    bool m_forceLegacyClient = false;
    std::string m_serviceId;
};
