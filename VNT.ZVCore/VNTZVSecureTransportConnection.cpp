/*
 * Provides the log reporter, the SecureTransport client session with this revision's logging, a
 * maker that creates a new session per request, and an on-demand maker that turns a certificate
 * policy into session settings. Sessions are created by GetConnection and deleted by
 * ReleaseConnection. The on-demand maker builds its inner maker at the first GetConnection after
 * Initialize and reuses it afterwards.
 */
#include "VNTZVSecureTransportConnection.h"

namespace VNTZVCore {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;
using VNT::LibraryLogger::TraceEnterExit;

void ZVTlsLogReporter::Record(Level level, char const* operation, std::string const& text)
{
    // Only two severities are used: detail records go to Trace, all others to Error.
    ILogger::Severity const severity = level == Level::kDetail ? ILogger::Trace : ILogger::Error;
    LogMessage(m_logger, __FILE__, __LINE__, operation != nullptr ? operation : "TLS", severity, text);
}

ZVSecureTransportConnection::ZVSecureTransportConnection(std::shared_ptr<ILogger> logger)
    : ZVTlsLogReporterHolder(logger), m_logger(std::move(logger))
{
    TraceEnterExit const trace(m_logger, __FILE__, __LINE__, "ZVSecureTransportConnection");
    // The holder base is listed first, so its reporter exists before the core session that reports
    // to it.
    SetReporter(reporter);
}

ZVSecureTransportConnection::~ZVSecureTransportConnection()
{
    TraceEnterExit const trace(m_logger, __FILE__, __LINE__, "~ZVSecureTransportConnection");
    Terminate();
}

int ZVSecureTransportConnection::InitializeAsClient(std::string const& peerName, bool breakOnServerAuth,
                                                    std::function<bool(SecTrustRef)> validator)
{
    return ::ZVSecureTransportConnection::InitializeAsClient(peerName, breakOnServerAuth, std::move(validator));
}

int ZVSecureTransportClientConnectionManager::Initialize(InitParams const& params)
{
    m_params = params;
    return 0;
}

ZVSSLConnectionIf* ZVSecureTransportClientConnectionManager::GetConnection()
{
    auto connection = std::make_unique<ZVSecureTransportConnection>(m_logger);
    // When initialization fails the unique_ptr deletes the session and the caller gets null.
    if (connection->InitializeAsClient(m_params.peerName, m_params.breakOnServerAuth, m_params.validator) != 0)
        return nullptr;
    return connection.release();
}

void ZVSecureTransportClientConnectionManager::ReleaseConnection(ZVSSLConnectionIf* connection)
{
    // Sessions from GetConnection belong to the caller until handed back here.
    delete connection;
}

void ZVSSLClientConnectionManagerInitOnDemand::Initialize(Init const& init, std::shared_ptr<ILogger> logger, bool)
{
    // Dropping the inner maker makes new settings take effect at the next GetConnection.
    m_inner.reset();
    m_init = init;
    m_logger = std::move(logger);
    // Example: provider 5 becomes 2; 3 is kept, and then no inner maker is ever built, so
    // GetConnection returns null.
    if (m_init.provider != 2 && m_init.provider != 3)
        m_init.provider = 2;
}

// Modes 0 and 2 break out the server's authentication; mode 2 judges the
// server by its key, mode 0 by nothing. Any other mode would judge it by
// nothing too, so it gets no session.
ZVSSLConnectionIf* ZVSSLClientConnectionManagerInitOnDemand::GetConnection()
{
    if (m_init.certificateValidationMode < 0 || m_init.certificateValidationMode > 2) {
        LogMessage(m_logger, __FILE__, __LINE__, "GetConnection", ILogger::Error,
                   "Unknown certificate validation mode ", m_init.certificateValidationMode, ", no connection made");
        return nullptr;
    }
    if (!m_inner && m_init.provider == 2) {
        ZVSecureTransportClientConnectionManager::InitParams params{
            .peerName = m_init.peerName, .breakOnServerAuth = m_init.certificateValidationMode != 1, .validator = {}};
        if (m_init.certificateValidationMode == 2)
            params.validator = ZVOSXCertificateValidation::CheckPublicKeyCallback(m_logger, m_init.expectedCertificate);
        m_inner = std::make_unique<ZVSecureTransportClientConnectionManager>(m_logger);
        if (m_inner->Initialize(params) != 0)
            m_inner.reset();
    }
    return m_inner ? m_inner->GetConnection() : nullptr;
}

void ZVSSLClientConnectionManagerInitOnDemand::ReleaseConnection(ZVSSLConnectionIf* connection)
{
    if (m_inner)
        m_inner->ReleaseConnection(connection);
}

} // namespace VNTZVCore
