#pragma once
#include "ZVHttpClientConnection.h"
#include "ZVIOTaskManager_Sync.h"
#include "ZVKumiroConnectionParameters.h"
#include "ZVSSLConnectionIf.h"
#include "ZVSSLIO.h"
#include "ZVSecureTransportClientConnectionManager.h"
#include "ZVSocketConnector.h"
#include "ZVSocketIO.h"

#include <memory>
#include <string>

// One complete client stack for one server (connector, socket I/O, task
// manager, TLS filter, HTTP engine), driven from the calling thread: callers
// send through GetConnection() and pump GetIOController() until answered.
class ZVHttpClientSocketSyncConnection : public ZVSSLNotifierIf, public ZVSSLControlIf, public ZVTaskIf
{
public:
    ZVHttpClientSocketSyncConnection();
    ~ZVHttpClientSocketSyncConnection() { Terminate(); }
    ZVHttpClientSocketSyncConnection(ZVHttpClientSocketSyncConnection const&) = delete;
    ZVHttpClientSocketSyncConnection& operator=(ZVHttpClientSocketSyncConnection const&) = delete;

    // 5 without a server; else the failing step's code with nothing left
    // open, or 0 when connected (TLS from the first byte when asked for).
    unsigned long Initialize(ZVKumiroConnectionParametersIf const& settings);
    unsigned long Initialize(char const* server, unsigned short port, bool tracing, bool tls,
                             unsigned long connectTimeout, bool chooseOpenSSL, char const* caFile, char const* caFolder,
                             bool disableDefaultCertChecks, char const* clientHost, unsigned short clientPort);
    unsigned long Reinitialize();
    void Terminate();
    // False at once when the server ended TLS: that connection is never
    // used again, even before its teardown has run.
    bool IsInitialized() const
    {
        return m_connector.IsConnected() && m_http.IsInitialized() && !m_tls.StreamEndedByPeer();
    }

    ZVHttpClientConnectionIf* GetConnection() { return &m_http; }
    ZVSyncIOControllerIf* GetIOController() { return &m_tasks; }
    ZVSSLStatusIf* GetSSLStatusIf() { return static_cast<ZVSSLControlIf*>(this); }
    unsigned long long BytesReceived() const { return m_http.BytesReceived(); }

    // A fatal error arrives inside a callback of the objects it would
    // destroy, so the teardown waits for the next user task.
    void ScheduleTerminate();
    void DoTask() override { Terminate(); }

    bool SSLIsEnabled() override { return m_settings.EnableSSL(); }
    long EnableSSL() override;
    long DisableSSL() override;

    // A stop the server made ends the connection; one we asked for
    // (DisableSSL) hands it back in plain text.
    void SSLIsStopped() override;
    void SSLFatalError() override { ScheduleTerminate(); }

    // The "Host" value for a server and port: IPv6 literals bracketed and
    // stripped of their zone, the port always written.
    static std::string HostText(char const* server, unsigned short port);

private:
    class Terminator final : public ZVTerminatorIf
    {
    public:
        explicit Terminator(ZVHttpClientSocketSyncConnection* owner) : m_owner(owner) {}
        void Terminate() override { m_owner->ScheduleTerminate(); }

    private:
        ZVHttpClientSocketSyncConnection* m_owner;
    };

    unsigned long buildStack();
    unsigned long attachTls();

    ZVSocketConnector m_connector;
    ZVIOTaskManager_Sync m_tasks;
    ZVSocketIO m_socket;
    ZVSSLIO m_tls;
    std::unique_ptr<ZVSSLClientConnectionManagerInitOnDemand> m_tlsSource;
    ZVHttpClientConnection m_http;
    ZVKumiroConnectionParameters m_settings;
    bool m_terminateScheduled = false;
    Terminator m_terminator;
};
