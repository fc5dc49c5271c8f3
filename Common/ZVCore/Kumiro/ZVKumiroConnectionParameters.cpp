/*
 * Implements the settings record. Setters copy C texts into owned optional strings, so a null text
 * reads back as null. Assignment from the interface copies every field through those setters.
 * compare gives the strict weak order behind operator<: it evaluates each field's order in member
 * order and returns the first nonzero result. The helpers in the anonymous namespace all return
 * -1, 0 or 1, so their results fit one array.
 */
#include "ZVKumiroConnectionParameters.h"

#include "ZVProtocolKeys.h"

#include <cstring>
#include <cwchar>

namespace {

// A three-way result built from operator< alone, so any type with only < works, the certificate
// policy included; order(3, 5) is -1, order(5, 5) is 0, order(5, 3) is 1.
template <class T>
int order(T const& a, T const& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int orderText(char const* a, char const* b)
{
    // A null text sorts before any non-null one, even an empty one: for a null a and a non-null b,
    // order(false, true) gives -1. Two nulls compare equal.
    if (a == nullptr || b == nullptr)
        return order(a != nullptr, b != nullptr);
    // The sign of strcmp is folded to -1, 0 or 1 because its magnitude is not fixed.
    return order(std::strcmp(a, b), 0);
}

int orderText(wchar_t const* a, wchar_t const* b)
{
    if (a == nullptr || b == nullptr)
        return order(a != nullptr, b != nullptr);
    return order(std::wcscmp(a, b), 0);
}

// A set flag sorts before a clear one.
int orderFlag(bool a, bool b)
{
    // Flags are inverted before comparing: a set, b clear gives order(false, true), which is -1.
    return order(!a, !b);
}

} // namespace

bool ZVCertificateValidationPolicy::operator<(ZVCertificateValidationPolicy const& other) const
{
    if (mode != other.mode)
        return mode < other.mode;
    // Texts only decide between two mode-2 policies, so two mode-0 policies with different texts
    // are equivalent.
    return mode == 2 && policy < other.policy;
}

// The system pass phrase comes from zvSystemPassPhrase(); every other field takes its member
// initializer.
ZVKumiroConnectionParameters::ZVKumiroConnectionParameters(char const* server, unsigned short port)
    : m_server(copyOf(server)), m_port(port), m_systemPassphrase(zvSystemPassPhrase())
{
}

// Delegating first sets server and port; the assignment then copies the remaining fields.
ZVKumiroConnectionParameters::ZVKumiroConnectionParameters(ZVKumiroConnectionParametersIf const& other)
    : ZVKumiroConnectionParameters(other.Server(), other.Port())
{
    *this = other;
}

ZVKumiroConnectionParameters& ZVKumiroConnectionParameters::operator=(ZVKumiroConnectionParametersIf const& other)
{
    // When the source is this object itself, the copy is skipped, so no setter reads a text that
    // the same chain is replacing.
    if (&other == static_cast<ZVKumiroConnectionParametersIf const*>(this))
        return *this;
    // The interface has no port setter, so the port is read and stored directly.
    m_port = other.Port();
    // DisableDefaultCertChecks is left out because the policy copied below already carries its
    // mode.
    SetServer(other.Server())
        .LogonUserName(other.LogonUserName())
        .LogonPassword(other.LogonPassword())
        .SystemPassphrase(other.SystemPassphrase())
        .AuthenticationProtocols(other.AuthenticationProtocols())
        .EnableTracing(other.EnableTracing())
        .EnableSSL(other.EnableSSL())
        .UseTLSProtocolUpgrade(other.UseTLSProtocolUpgrade())
        .ConnectTimeout(other.ConnectTimeout())
        .ChooseOpenSSL(other.ChooseOpenSSL())
        .OpenSSL_CAFile(other.OpenSSL_CAFile())
        .OpenSSL_CADir(other.OpenSSL_CADir())
        .ClientHost(other.ClientHost())
        .ClientPort(other.ClientPort())
        .LogonTimeout(other.LogonTimeout())
        .CertificateValidationPolicy(other.CertificateValidationPolicy())
        .UseIPv4Only(other.UseIPv4Only())
        .ServiceName(other.ServiceName())
        .ForceLegacyClient(other.ForceLegacyClient())
        .ServiceId(other.ServiceId());
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::LogonUserName(wchar_t const* name)
{
    // Replacing the field invalidates any pointer an earlier LogonUserName() returned; the other
    // text setters behave the same way.
    m_logonUserName = copyOf(name);
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::LogonPassword(wchar_t const* password)
{
    m_logonPassword = copyOf(password);
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::SystemPassphrase(char const* passphrase)
{
    m_systemPassphrase = copyOf(passphrase);
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::AuthenticationProtocols(unsigned long mask)
{
    m_authenticationProtocols = mask;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::EnableTracing(bool enable)
{
    m_enableTracing = enable;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::EnableSSL(bool enable)
{
    m_enableSSL = enable;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::UseTLSProtocolUpgrade(bool use)
{
    m_useTLSProtocolUpgrade = use;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ConnectTimeout(unsigned long seconds)
{
    m_connectTimeout = seconds;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ChooseOpenSSL(bool choose)
{
    m_chooseOpenSSL = choose;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::OpenSSL_CAFile(char const* path)
{
    m_openSSLCAFile = copyOf(path);
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::OpenSSL_CADir(char const* path)
{
    m_openSSLCADir = copyOf(path);
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::DisableDefaultCertChecks(bool disable)
{
    // Example: from mode 2, true keeps 2 and false gives 1; from mode 1, true gives 0. The policy
    // text is kept in every case.
    if (!disable)
        m_certificateValidationPolicy.mode = 1;
    else if (m_certificateValidationPolicy.mode == 1)
        m_certificateValidationPolicy.mode = 0;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ClientHost(char const* host)
{
    m_clientHost = copyOf(host);
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ClientPort(short port)
{
    // Ports above 32767 are stored negative in this short; compare casts them back to unsigned
    // before ordering.
    m_clientPort = port;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::LogonTimeout(unsigned long seconds)
{
    m_logonTimeout = seconds;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::SetServer(char const* server)
{
    m_server = copyOf(server);
    return *this;
}

ZVKumiroConnectionParametersIf&
ZVKumiroConnectionParameters::CertificateValidationPolicy(ZVCertificateValidationPolicy const& policy)
{
    m_certificateValidationPolicy = policy;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::UseIPv4Only(bool only)
{
    m_useIPv4Only = only;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ServiceName(std::string const& name)
{
    m_serviceName = name;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ForceLegacyClient(bool force)
{
    m_forceLegacyClient = force;
    return *this;
}

ZVKumiroConnectionParametersIf& ZVKumiroConnectionParameters::ServiceId(std::string const& id)
{
    m_serviceId = id;
    return *this;
}

bool ZVKumiroConnectionParameters::operator<(ZVKumiroConnectionParameters const& other) const
{
    // A negative compare means this record sorts first; zero means the two are equivalent keys.
    return compare(other) < 0;
}

int ZVKumiroConnectionParameters::compare(ZVKumiroConnectionParameters const& other) const
{
    // Ports compare as the unsigned numbers they are on the wire.
    auto const clientPort = [](short port) { return static_cast<unsigned short>(port); };
    // Every step is evaluated before any is read. Credentials are included, so records that differ
    // only in their passwords are different keys; servers "a" and "b" give -1 whatever the later
    // fields hold.
    int const steps[] = {
        orderText(Server(), other.Server()),
        order(m_port, other.m_port),
        orderText(LogonUserName(), other.LogonUserName()),
        orderText(LogonPassword(), other.LogonPassword()),
        orderText(SystemPassphrase(), other.SystemPassphrase()),
        order(m_authenticationProtocols, other.m_authenticationProtocols),
        orderFlag(m_enableTracing, other.m_enableTracing),
        orderFlag(m_enableSSL, other.m_enableSSL),
        orderFlag(m_useTLSProtocolUpgrade, other.m_useTLSProtocolUpgrade),
        order(m_connectTimeout, other.m_connectTimeout),
        orderFlag(m_chooseOpenSSL, other.m_chooseOpenSSL),
        orderText(OpenSSL_CAFile(), other.OpenSSL_CAFile()),
        orderText(OpenSSL_CADir(), other.OpenSSL_CADir()),
        orderText(ClientHost(), other.ClientHost()),
        order(clientPort(m_clientPort), clientPort(other.m_clientPort)),
        order(m_logonTimeout, other.m_logonTimeout),
        order(m_certificateValidationPolicy, other.m_certificateValidationPolicy),
        orderFlag(m_useIPv4Only, other.m_useIPv4Only),
        order(m_serviceName, other.m_serviceName),
        orderFlag(m_forceLegacyClient, other.m_forceLegacyClient),
        order(m_serviceId, other.m_serviceId),
    };
    // The first nonzero step decides; 0 only when all 21 fields are equivalent.
    for (int const step : steps)
        if (step != 0)
            return step;
    return 0;
}
