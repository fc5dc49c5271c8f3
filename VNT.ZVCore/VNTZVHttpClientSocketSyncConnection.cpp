/*
 * Builds and tears down one layered client stack. Initialize connects the TCP socket, hands it to
 * the synchronous task manager, wraps it in the TLS filter and starts the HTTP engine on top; a
 * failing step undoes the steps before it before returning its code. Terminate releases the layers
 * from the top down. Failures reported from inside the stack (the engine's terminator, a TLS fatal
 * error, a TLS stream the server ended) only queue this object as a task through
 * ScheduleTerminate, so the teardown runs later as DoTask. EnableSSL and DisableSSL let the engine
 * switch TLS during the connection, but TLS cannot be turned off when it ran from the first byte.
 */
#include "VNTZVHttpClientSocketSyncConnection.h"

#include "VNTResultCodes.h"
#include "ZVHttpClientSocketSyncConnection.h"
#include "ZVSignalWait.h"

#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace VNTZVCore {

namespace {

// A request's head and its body go out as separate writes; without this the
// body's small last segment waits for the server's delayed acknowledgement.
// Only a speed matter, so a refusal is ignored.
void sendWritesAtOnce(int fd)
{
    int const on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

ZVHttpClientSocketSyncConnection::ZVHttpClientSocketSyncConnection(std::shared_ptr<VNT::LibraryLogger::ILogger> logger,
                                                                   bool successTracing)
    : m_logger(std::move(logger)), m_successTracing(successTracing), m_connector(m_logger), m_tasks(m_logger),
      m_tls(m_logger), m_terminator([this] { ScheduleTerminate(); })
{
    // The one flag turns on both the task manager's success traces and the TLS filter's verbose
    // log.
    m_tasks.SetSuccessTracing(successTracing);
    m_tls.SetVerboseLogging(successTracing);
}

// A teardown that throws leaves sockets and registrations half gone: the
// process cannot go on safely.
ZVHttpClientSocketSyncConnection::~ZVHttpClientSocketSyncConnection()
{
    try {
        Terminate();
    } catch (...) {
        std::abort();
    }
}

unsigned long ZVHttpClientSocketSyncConnection::Initialize(ZVSyncConnectionTarget const& target)
{
    // Whatever was connected before is dropped first, so a second call starts over on a fresh
    // connection.
    Terminate();
    if (target.server.empty())
        return eRC_InvalidArgument;
    m_target = target;
    // An empty client host is passed to the connector as null rather than as an empty text.
    char const* clientHost = m_target.clientHost.empty() ? nullptr : m_target.clientHost.c_str();
    unsigned long code = m_connector.Connect(m_target.server.c_str(), m_target.port, m_target.connectTimeout,
                                             clientHost, m_target.clientPort);
    if (code != 0)
        return code;
    // Set on the connected descriptor before the socket layer takes it over.
    sendWritesAtOnce(m_connector.GetConnectedSocket());
    // If this fails, only the TCP connection is open, so closing it is the only cleanup needed.
    if (code = m_socket.Attach(m_connector.GetConnectedSocket(), &m_tasks, &m_tasks, nullptr); code != 0) {
        m_connector.Disconnect();
        return code;
    }
    // AttachTls and StartHttp clean up after their own failures, so nothing more is undone here.
    if (code = AttachTls(); code != 0)
        return code;
    return StartHttp();
}

// The client port goes through unsigned short, so a negative value wraps: -1 becomes 65535.
unsigned long ZVHttpClientSocketSyncConnection::Initialize(ZVKumiroConnectionParametersIf const& parameters)
{
    return Initialize(ZVSyncConnectionTarget{.server = parameters.Server(),
                                             .port = parameters.Port(),
                                             .enableSSL = parameters.EnableSSL(),
                                             .connectTimeout = parameters.ConnectTimeout(),
                                             .clientHost = parameters.ClientHost(),
                                             .clientPort = static_cast<unsigned short>(parameters.ClientPort()),
                                             .certificateValidationPolicy = parameters.CertificateValidationPolicy()});
}

unsigned long ZVHttpClientSocketSyncConnection::Reinitialize()
{
    // The copy keeps the argument separate from m_target, which Initialize assigns to.
    ZVSyncConnectionTarget const target = m_target;
    return Initialize(target);
}

unsigned long ZVHttpClientSocketSyncConnection::AttachTls()
{
    // The TLS filter is attached even when enableSSL is off, so that TLS can still be started
    // later through EnableSSL.
    ZVSSLClientConnectionManagerInitOnDemand::Init init;
    init.peerName = m_target.server;
    init.certificateValidationMode = m_target.certificateValidationPolicy.mode;
    init.expectedCertificate = m_target.certificateValidationPolicy.certificate;
    m_tlsSource = std::make_unique<ZVSSLClientConnectionManagerInitOnDemand>();
    m_tlsSource->Initialize(init, m_logger, m_successTracing);
    unsigned long const code = m_tls.Initialize(m_tlsSource.get(), &m_socket, &m_tasks, 0, this, &m_tasks, nullptr);
    if (code != 0) {
        // Unwinds the socket's registration and then the TCP connection, the reverse of the order
        // they were set up in.
        m_socket.UnRegisterIOCompletionHandler();
        m_connector.Disconnect();
        m_tlsSource.reset();
        return code;
    }
    // Remembered so that DisableSSL can refuse when the server has only ever seen TLS.
    m_tlsFromFirstByte = m_target.enableSSL;
    if (m_tlsFromFirstByte)
        m_tls.StartSSL();
    return 0;
}

unsigned long ZVHttpClientSocketSyncConnection::StartHttp()
{
    std::string const host = ::ZVHttpClientSocketSyncConnection::HostText(m_target.server.c_str(), m_target.port);
    // The TLS filter is the engine's I/O object even in plain text; this object, as SSL control,
    // hears status 101.
    unsigned long const code = m_http.Initialize(&m_tls, &m_terminator, host.c_str(), &m_tasks, this);
    if (code != 0) {
        m_tls.Terminate();
        m_socket.UnRegisterIOCompletionHandler();
        m_connector.Disconnect();
        m_tlsSource.reset();
    }
    return code;
}

void ZVHttpClientSocketSyncConnection::Terminate()
{
    // Top-down order: the engine first, then the TLS filter, then the TCP connection; the session
    // maker goes last because the filter was using it.
    m_http.Terminate();
    m_tls.Terminate();
    m_connector.Disconnect();
    m_tlsSource.reset();
    // A queued teardown is withdrawn so that it cannot run later against a stack that was rebuilt
    // in the meantime.
    if (m_terminateScheduled)
        m_tasks.CancelUserTask(this);
    m_terminateScheduled = false;
    m_tlsFromFirstByte = false;
}

// A wait cut short by a signal says nothing either way; the client's retry
// rule covers a connection that turns out closed after all.
bool ZVHttpClientSocketSyncConnection::IsIdleAndOpen() const
{
    if (!IsInitialized())
        return false;
    ZVWaitResult const waited =
        zvWaitForDescriptor(m_connector.GetConnectedSocket(), ZVWaitFor::kReadable, std::chrono::milliseconds(0));
    // A timeout means nothing is waiting to be read, so the connection counts as open; a readable
    // socket or any error counts as closed.
    return waited == ZVWaitResult::kTimedOut || waited == ZVWaitResult::kSignalled;
}

void ZVHttpClientSocketSyncConnection::ScheduleTerminate()
{
    // At most one teardown is ever queued, and none when no session maker exists, that is, before
    // AttachTls succeeds or after Terminate.
    if (m_terminateScheduled || !m_tlsSource)
        return;
    m_terminateScheduled = true;
    m_tasks.ScheduleTask(this);
}

void ZVHttpClientSocketSyncConnection::SSLIsStopped()
{
    // Only a stop that the server made schedules the teardown; a stop asked for through DisableSSL
    // leaves the connection in plain text.
    if (m_tls.StreamEndedByPeer())
        ScheduleTerminate();
}

long ZVHttpClientSocketSyncConnection::EnableSSL()
{
    // Because m_target changes, a later Reinitialize starts TLS from the first byte, yet
    // m_tlsFromFirstByte stays false, so DisableSSL is still allowed on this connection.
    m_target.enableSSL = true;
    m_tls.StartSSL();
    return 0;
}

long ZVHttpClientSocketSyncConnection::DisableSSL()
{
    if (m_tlsFromFirstByte) {
        VNT::LibraryLogger::LogMessage(m_logger, __FILE__, __LINE__, "DisableSSL", VNT::LibraryLogger::ILogger::Error,
                                       "TLS was used from the first byte, refusing to turn it off");
        return eRC_Fail;
    }
    m_target.enableSSL = false;
    m_tls.StopSSL(true);
    return 0;
}

} // namespace VNTZVCore
