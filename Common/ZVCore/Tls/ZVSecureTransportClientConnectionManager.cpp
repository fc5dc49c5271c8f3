/*
 * Builds SecureTransport client sessions from one set of client settings.
 * ZVSecureTransportClientContext keeps the peer name, the verify switch and an optional judge, and
 * applies them to each new ZVSecureTransportConnection. The manager makes a session per
 * GetConnection and deletes it on release. The on-demand manager validates its Init and builds
 * that manager on the first GetConnection, then reuses it until the next Initialize.
 */
#include "ZVSecureTransportClientConnectionManager.h"

#include "ZVTlsReporterIf.h"

#include <string>
#include <utility>

class ZVSecureTransportClientContext_Impl
{
public:
    bool disableCertVerify = false;
    std::string peerName;
    ZVServerCertificateJudge judge;
};

ZVSecureTransportClientContext::ZVSecureTransportClientContext()
    : m_impl(std::make_unique<ZVSecureTransportClientContext_Impl>())
{
}

ZVSecureTransportClientContext::~ZVSecureTransportClientContext()
{
    Terminate();
}

int ZVSecureTransportClientContext::Initialize(bool disableCertVerify, char const* peerName,
                                               ZVServerCertificateJudge judge)
{
    m_impl->disableCertVerify = disableCertVerify;
    m_impl->judge = std::move(judge);
    // A null name leaves the stored one as it was, so a second call can change the switch or the
    // judge and keep the earlier name.
    if (peerName != nullptr)
        m_impl->peerName = peerName;
    return 0;
}

void ZVSecureTransportClientContext::Terminate()
{
    m_impl->disableCertVerify = false;
    m_impl->peerName.clear();
    m_impl->judge = nullptr;
}

int ZVSecureTransportClientContext::InitializeConnection(ZVSecureTransportConnection* connection)
{
    // With a judge the session is set to break on server auth, the judge decides, and
    // disableCertVerify is not passed on.
    if (m_impl->judge)
        return connection->InitializeAsClient(m_impl->peerName, true, m_impl->judge);
    char const* name = m_impl->peerName.empty() ? nullptr : m_impl->peerName.c_str();
    return connection->InitializeAsClient(name, m_impl->disableCertVerify);
}

int ZVSecureTransportClientConnectionManager::Initialize(char const* peerName, bool disableCertVerify,
                                                         ZVServerCertificateJudge judge)
{
    return m_context.Initialize(disableCertVerify, peerName, std::move(judge));
}

void ZVSecureTransportClientConnectionManager::Terminate()
{
    m_context.Terminate();
}

ZVSSLConnectionIf* ZVSecureTransportClientConnectionManager::GetConnection()
{
    auto connection = std::make_unique<ZVSecureTransportConnection>();
    // If set-up fails, the unique_ptr deletes the session. On success the caller owns it until
    // ReleaseConnection deletes it.
    return m_context.InitializeConnection(connection.get()) == 0 ? connection.release() : nullptr;
}

void ZVSecureTransportClientConnectionManager::ReleaseConnection(ZVSSLConnectionIf* connection)
{
    delete connection;
}

void ZVSSLClientConnectionManagerInitOnDemand::Initialize(Init const& init)
{
    // Dropping the built manager makes the next GetConnection build a new one from these settings.
    m_inner.reset();
    m_init = init;
    if (m_init.library != 2 && m_init.library != 3)
        m_init.library = 2;
}

// A mode this transport does not know would check nothing: it gets no
// session at all.
ZVSSLConnectionIf* ZVSSLClientConnectionManagerInitOnDemand::GetConnection()
{
    if (m_init.certificateCheckMode < 0 || m_init.certificateCheckMode > 2) {
        zvTlsTraceReporter().Record(ZVTlsReporterIf::Level::kFailure, "GetConnection",
                                    "unknown certificate validation mode " +
                                        std::to_string(m_init.certificateCheckMode) + ", no session made");
        return nullptr;
    }
    // Library 3 never builds an inner manager, so every GetConnection returns null. Modes 0 and 2
    // turn verification off; for example, mode 2 gives 2 != 1, which is true.
    if (!m_inner && m_init.library == 2) {
        m_inner = std::make_unique<ZVSecureTransportClientConnectionManager>();
        m_inner->Initialize(m_init.peerName.empty() ? nullptr : m_init.peerName.c_str(),
                            m_init.certificateCheckMode != 1, m_init.judge);
    }
    return m_inner ? m_inner->GetConnection() : nullptr;
}

void ZVSSLClientConnectionManagerInitOnDemand::ReleaseConnection(ZVSSLConnectionIf* connection)
{
    if (m_inner)
        m_inner->ReleaseConnection(connection);
}
