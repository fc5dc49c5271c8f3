/*
 * Builds the client stack from the bottom up: connect the socket, attach socket I/O to the
 * synchronous task manager, set up the TLS filter over the socket, then the HTTP engine over the
 * TLS filter. A step that fails tears down what the earlier steps set up before returning its
 * code. Teardown runs in reverse in Terminate, either directly or as a user task queued by
 * ScheduleTerminate when a fatal error arrives inside a callback. m_settings is the source for
 * every build, including Reinitialize and the in-band TLS switches.
 */
#include "ZVHttpClientSocketSyncConnection.h"

#include "ZVServerCertificateJudges.h"

// Until Initialize the settings hold an empty server on port 0; the terminator keeps a back
// pointer so the HTTP engine's termination requests reach ScheduleTerminate.
ZVHttpClientSocketSyncConnection::ZVHttpClientSocketSyncConnection() : m_settings("", 0), m_terminator(this) {}

unsigned long ZVHttpClientSocketSyncConnection::Initialize(ZVKumiroConnectionParametersIf const& settings)
{
    // Tearing down first means a second Initialize builds a fresh stack instead of opening one
    // over a live connection.
    Terminate();
    if (settings.Server() == nullptr)
        return 5;
    m_settings = settings;
    return buildStack();
}

unsigned long ZVHttpClientSocketSyncConnection::Initialize(char const* server, unsigned short port, bool tracing,
                                                           bool tls, unsigned long connectTimeout, bool chooseOpenSSL,
                                                           char const* caFile, char const* caFolder,
                                                           bool disableDefaultCertChecks, char const* clientHost,
                                                           unsigned short clientPort)
{
    ZVKumiroConnectionParameters settings(server, port);
    settings.EnableTracing(tracing);
    ZVKumiroConnectionParametersIf& chain = settings;
    // The setters return the interface type, so the chain has to run through an interface
    // reference.
    chain.EnableSSL(tls)
        .ConnectTimeout(connectTimeout)
        .ChooseOpenSSL(chooseOpenSSL)
        .OpenSSL_CAFile(caFile)
        .OpenSSL_CADir(caFolder)
        .DisableDefaultCertChecks(disableDefaultCertChecks)
        .ClientHost(clientHost)
        .ClientPort(static_cast<short>(clientPort));
    return Initialize(settings);
}

unsigned long ZVHttpClientSocketSyncConnection::Reinitialize()
{
    // Rebuilds the whole stack from a snapshot of the current settings, which Initialize then
    // copies back into m_settings.
    ZVKumiroConnectionParameters const settings(m_settings);
    return Initialize(settings);
}

unsigned long ZVHttpClientSocketSyncConnection::buildStack()
{
    unsigned long code = m_connector.Connect(
        m_settings.Server(), m_settings.Port(), m_settings.EnableTracing(), m_settings.ConnectTimeout(),
        m_settings.ClientHost(), static_cast<unsigned short>(m_settings.ClientPort()), m_settings.UseIPv4Only());
    if (code != 0)
        return code;
    code = m_socket.Attach(m_connector.GetConnectedSocket(), &m_tasks, &m_tasks, nullptr);
    if (code != 0) {
        // Only the connector is open at this point, so disconnecting it is the whole cleanup.
        m_connector.Disconnect();
        return code;
    }
    return attachTls();
}

unsigned long ZVHttpClientSocketSyncConnection::attachTls()
{
    ZVSSLClientConnectionManagerInitOnDemand::Init init;
    auto const policy = m_settings.CertificateValidationPolicy();
    init.peerName = m_settings.Server();
    init.certificateCheckMode = policy.mode;
    init.policyText = policy.policy;
    init.library = m_settings.ChooseOpenSSL() ? 0 : 2;
    init.caFile = m_settings.OpenSSL_CAFile() ? m_settings.OpenSSL_CAFile() : "";
    init.caDirectory = m_settings.OpenSSL_CADir() ? m_settings.OpenSSL_CADir() : "";
    init.judge = zvServerCertificateJudge(m_settings.Server(), m_settings.Port());
    // A fresh source is made for each stack; a non-null m_tlsSource marks a live stack, which
    // ScheduleTerminate tests.
    m_tlsSource = std::make_unique<ZVSSLClientConnectionManagerInitOnDemand>();
    m_tlsSource->Initialize(init);
    unsigned long code = m_tls.Initialize(m_tlsSource.get(), &m_socket, &m_tasks, 0, this, &m_tasks, nullptr);
    if (code != 0) {
        m_socket.UnRegisterIOCompletionHandler();
        m_connector.Disconnect();
        m_tlsSource.reset();
        return code;
    }
    // The TLS filter is always installed but only started when asked for, so EnableSSL can switch
    // the same connection to TLS later in band.
    if (m_settings.EnableSSL())
        m_tls.StartSSL();
    std::string const host = HostText(m_settings.Server(), m_settings.Port());
    code = static_cast<unsigned long>(m_http.Initialize(&m_tls, &m_terminator, host.c_str(), &m_tasks, this));
    if (code != 0) {
        m_tls.Terminate();
        m_connector.Disconnect();
        m_tlsSource.reset();
    }
    return code;
}

// Cancelling the queued task keeps DoTask from tearing down a stack built after this call.
void ZVHttpClientSocketSyncConnection::Terminate()
{
    m_http.Terminate();
    m_tls.Terminate();
    m_connector.Disconnect();
    m_tlsSource.reset();
    if (m_terminateScheduled)
        m_tasks.CancelUserTask(this);
    m_terminateScheduled = false;
}

void ZVHttpClientSocketSyncConnection::ScheduleTerminate()
{
    // Repeated fatal errors queue one task only, and none is queued while no stack exists.
    if (m_terminateScheduled || !m_tlsSource)
        return;
    m_terminateScheduled = true;
    m_tasks.ScheduleTask(this);
}

void ZVHttpClientSocketSyncConnection::SSLIsStopped()
{
    if (m_tls.StreamEndedByPeer())
        ScheduleTerminate();
}

long ZVHttpClientSocketSyncConnection::EnableSSL()
{
    // The choice is recorded in the settings so that Reinitialize rebuilds with the same TLS
    // state.
    m_settings.EnableSSL(true);
    m_tls.StartSSL();
    return 0;
}

long ZVHttpClientSocketSyncConnection::DisableSSL()
{
    m_settings.EnableSSL(false);
    m_tls.StopSSL(true);
    return 0;
}

std::string ZVHttpClientSocketSyncConnection::HostText(char const* server, unsigned short port)
{
    std::string host = server;
    // Example: "fe80::1%4" with port 443 becomes "[fe80::1%4]:443"; then '%' sits at index 8 and
    // ']' at 10, and erasing those 2 characters gives "[fe80::1]:443". A name without ':' just
    // gets ":443".
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    host += ":" + std::to_string(port);
    auto const percent = host.rfind('%');
    auto const bracket = host.rfind(']');
    if (percent != std::string::npos && bracket != std::string::npos && percent < bracket)
        host.erase(percent, bracket - percent);
    return host;
}
