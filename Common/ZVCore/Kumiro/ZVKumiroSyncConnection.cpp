/*
 * Keeps one on-demand Kumiro connection behind ZVKumiroSyncConnection, which forwards every call
 * to a private implementation. The implementation owns the socket stack, the logon exchange and a
 * copy of the settings. ConnectIfNecessary brings the stack up in up to three steps: connect, an
 * optional in-band TLS switch and an optional logon; a failed upgrade or logon tears the stack
 * down again. Disconnect undoes the steps in reverse: it logs off only after a logon that
 * succeeded, then terminates the stack. Initialize must come before ConnectIfNecessary; Terminate,
 * which the destructor also runs, disconnects and drops the settings.
 */
#include "ZVKumiroSyncConnection.h"

#include "ZVHttpClientSocketSyncConnection.h"
#include "ZVResultCodes.h"
#include "ZVSyncLogon.h"
#include "ZVSyncProtocolUpgrade.h"

namespace {

// Bounds the log-off exchange in Disconnect, since no caller supplies a limit there.
constexpr unsigned long kLogoffTimeoutSeconds = 15;

} // namespace

class ZVKumiroSyncConnection_Impl
{
public:
    ZVKumiroSyncConnection_Impl() : m_settings(nullptr, 0) {}
    ~ZVKumiroSyncConnection_Impl() { Terminate(); }

    unsigned long Initialize(ZVKumiroConnectionParametersIf const& settings);
    void Terminate();
    unsigned long ConnectIfNecessary();
    void Disconnect();
    bool IsConnected() const { return m_initialized && m_stack.IsInitialized(); }

    ZVKumiroConnectionParametersIf const& settings() const { return m_settings; }
    ZVHttpClientConnectionIf* connection() { return m_stack.GetConnection(); }
    ZVSyncIOControllerIf* controller() { return m_stack.GetIOController(); }
    unsigned long long bytesReceived() const { return m_stack.BytesReceived(); }

private:
    // The same test guards both m_logon's Initialize and its Terminate, so m_settings must still
    // hold the old protocols whenever Terminate runs it.
    bool logsOn() const { return m_settings.AuthenticationProtocols() != 0; }
    unsigned long connectStack();
    unsigned long upgrade();
    unsigned long logon();

    ZVHttpClientSocketSyncConnection m_stack;
    ZVSyncLogon m_logon;
    ZVKumiroConnectionParameters m_settings;
    bool m_initialized = false;
    // True only between a successful logon and the next Disconnect; it tells Disconnect whether a
    // logoff is owed.
    bool m_loggedOn = false;
};

unsigned long ZVKumiroSyncConnection_Impl::Initialize(ZVKumiroConnectionParametersIf const& settings)
{
    // Terminate comes first, so a second Initialize logs off, drops the stack and ends the old
    // logon before the new settings are taken.
    Terminate();
    m_settings = settings;
    // The logon is bound to the stack's connection and controller pointers here, before anything
    // is connected.
    if (logsOn())
        m_logon.Initialize(m_stack.GetConnection(), m_stack.GetIOController());
    m_initialized = true;
    return 0;
}

void ZVKumiroSyncConnection_Impl::Terminate()
{
    Disconnect();
    if (logsOn())
        m_logon.Terminate();
    // Reset only after the logsOn test above, which needs the old protocols.
    m_settings = ZVKumiroConnectionParameters(nullptr, 0);
    m_initialized = false;
}

unsigned long ZVKumiroSyncConnection_Impl::ConnectIfNecessary()
{
    if (!m_initialized)
        return eRC_NotInitialized;
    // An answer that demanded close leaves the stack up but unusable; tearing it down here makes
    // the steps below connect anew.
    if (m_stack.IsInitialized() && m_stack.GetConnection()->IsConnectionCloseRequired())
        Disconnect();
    if (m_stack.IsInitialized())
        return 0;
    m_loggedOn = false;
    unsigned long code = connectStack();
    // Each step runs only if the one before gave 0; upgrade and logon call Disconnect themselves
    // when they fail.
    if (code == 0 && m_settings.UseTLSProtocolUpgrade())
        code = upgrade();
    if (code == 0 && logsOn())
        code = logon();
    return code;
}

// With the in-band switch the stack starts plain: the TLS flag then says
// whether the switch is required.
unsigned long ZVKumiroSyncConnection_Impl::connectStack()
{
    // A copy is altered, so m_settings keeps the caller's TLS flag for upgrade().
    ZVKumiroConnectionParameters stackSettings(m_settings);
    if (m_settings.UseTLSProtocolUpgrade())
        stackSettings.EnableSSL(false);
    // Any nonzero code from the stack becomes eRC_ConnectionFailed.
    return m_stack.Initialize(stackSettings) == 0 ? eRC_Success : eRC_ConnectionFailed;
}

unsigned long ZVKumiroSyncConnection_Impl::upgrade()
{
    // The helper lives only for this call: it is built, used and terminated here.
    ZVSyncProtocolUpgrade upgrade;
    upgrade.Initialize(m_stack.GetConnection(), m_stack.GetSSLStatusIf(), m_stack.GetIOController());
    auto const code =
        static_cast<unsigned long>(upgrade.AttemptTLSUpgrade(m_settings.EnableSSL(), m_settings.LogonTimeout()));
    upgrade.Terminate();
    if (code != 0)
        Disconnect();
    return code;
}

unsigned long ZVKumiroSyncConnection_Impl::logon()
{
    unsigned long const code =
        m_logon.LogonToServer(m_settings.LogonUserName(), m_settings.LogonPassword(), m_settings.SystemPassphrase(),
                              m_settings.AuthenticationProtocols(), m_settings.LogonTimeout());
    if (code != 0) {
        Disconnect();
        return code;
    }
    m_loggedOn = true;
    return 0;
}

void ZVKumiroSyncConnection_Impl::Disconnect()
{
    if (m_loggedOn) {
        m_logon.LogoffFromServer(kLogoffTimeoutSeconds);
        m_loggedOn = false;
    }
    if (m_stack.IsInitialized())
        m_stack.Terminate();
}

ZVKumiroSyncConnection::ZVKumiroSyncConnection() : m_impl(std::make_unique<ZVKumiroSyncConnection_Impl>()) {}

ZVKumiroSyncConnection::~ZVKumiroSyncConnection() = default;

unsigned long ZVKumiroSyncConnection::Initialize(ZVKumiroConnectionParametersIf const& settings)
{
    return m_impl->Initialize(settings);
}

void ZVKumiroSyncConnection::Terminate()
{
    m_impl->Terminate();
}

ZVKumiroConnectionParametersIf const& ZVKumiroSyncConnection::GetParameters() const
{
    return m_impl->settings();
}

unsigned long ZVKumiroSyncConnection::ConnectIfNecessary()
{
    return m_impl->ConnectIfNecessary();
}

void ZVKumiroSyncConnection::Disconnect()
{
    m_impl->Disconnect();
}

// Drops the current connection even when it is healthy, then connects and logs on anew.
unsigned long ZVKumiroSyncConnection::Reconnect()
{
    m_impl->Disconnect();
    return m_impl->ConnectIfNecessary();
}

bool ZVKumiroSyncConnection::IsConnected()
{
    return m_impl->IsConnected();
}

ZVHttpClientConnectionIf* ZVKumiroSyncConnection::GetConnection()
{
    return m_impl->connection();
}

ZVSyncIOControllerIf* ZVKumiroSyncConnection::GetIOController()
{
    return m_impl->controller();
}

unsigned long long ZVKumiroSyncConnection::BytesReceived()
{
    return m_impl->bytesReceived();
}
