#pragma once
// One complete synchronous client stack to one server: its own task
// manager, a TCP connector, socket I/O, the TLS filter with an on-demand
// session maker, and the HTTP/1.1 engine on top, all driven by whoever
// pumps GetIOController(). Single-threaded: every call, completion and the
// scheduled teardown run on that thread. A failure inside the stack (the
// engine's, or TLS's with nothing pending) only schedules the teardown,
// once, which runs as a task of the next pass: the stack never tears itself
// down inside one of its own completions.
#include "LibraryLogger.h"
#include "VNTHttpInterfaces.h"
#include "VNTIOInterfaces.h"
#include "VNTZVHttpClientConnection.h"
#include "VNTZVIOTaskManager_Sync.h"
#include "VNTZVKumiroConnectionParameters.h"
#include "VNTZVOSXCertificateValidation.h"
#include "VNTZVSSLIO.h"
#include "VNTZVSecureTransportConnection.h"
#include "VNTZVSocketConnector.h"
#include "VNTZVSocketIO.h"

#include <functional>
#include <memory>
#include <string>

namespace VNTZVCore {

// What the stack needs of a connection's parameters.
struct ZVSyncConnectionTarget
{
    std::string server;
    unsigned short port = 0;
    // TLS from the first byte.
    bool enableSSL = false;
    unsigned long connectTimeout = 0;
    std::string clientHost;
    unsigned short clientPort = 0;
    ZVCertificateValidationPolicy certificateValidationPolicy;
};

class ZVHttpClientSocketSyncConnection final : public ZVSSLNotifierIf, public ZVSSLControlIf, public ZVTaskIf
{
public:
    ZVHttpClientSocketSyncConnection(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing);
    ~ZVHttpClientSocketSyncConnection() override;
    ZVHttpClientSocketSyncConnection(ZVHttpClientSocketSyncConnection const&) = delete;
    ZVHttpClientSocketSyncConnection& operator=(ZVHttpClientSocketSyncConnection const&) = delete;

    // 5 for an empty server; else the first failing layer's code with
    // nothing left connected or registered, or 0.
    unsigned long Initialize(ZVSyncConnectionTarget const& target);
    unsigned long Initialize(ZVKumiroConnectionParametersIf const& parameters);
    unsigned long Reinitialize();
    // False at once when the server ended TLS: that connection is never
    // used again, even before its teardown has run.
    bool IsInitialized() const
    {
        return m_connector.IsConnected() && m_http.IsInitialized() && !m_tls.StreamEndedByPeer();
    }
    void Terminate();
    // Between requests nothing is expected from the server: a byte or an
    // end of stream waiting on the socket means it has closed (or broken)
    // the connection.
    bool IsIdleAndOpen() const;

    ZVHttpClientConnectionIf* GetConnection() { return &m_http; }
    ZVSyncIOControllerIf* GetIOController() { return &m_tasks; }
    unsigned long long BytesReceived() const { return m_http.BytesReceived(); }
    ZVSSLStatusIf* GetSSLStatusIf() { return static_cast<ZVSSLControlIf*>(this); }

    // A stop the server made ends the connection; one we asked for
    // (DisableSSL) hands it back in plain text.
    void SSLIsStopped() override;
    void SSLFatalError() override { ScheduleTerminate(); }
    bool SSLIsEnabled() override { return m_target.enableSSL; }
    long EnableSSL() override;
    // 1, and TLS stays on, on a connection that spoke TLS from its first
    // byte: its server never expects plain text.
    long DisableSSL() override;
    // The scheduled teardown.
    void DoTask() override { Terminate(); }

private:
    class TerminatorAdapter final : public ZVTerminatorIf
    {
    public:
        explicit TerminatorAdapter(std::function<void()> terminate) : m_terminate(std::move(terminate)) {}
        void Terminate() override { m_terminate(); }

    private:
        std::function<void()> m_terminate;
    };

    void ScheduleTerminate();
    unsigned long AttachTls();
    unsigned long StartHttp();

    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    bool m_successTracing;
    ZVSocketConnector m_connector;
    ZVIOTaskManager_Sync m_tasks;
    ZVSocketIO m_socket;
    ZVSSLIO m_tls;
    std::unique_ptr<ZVSSLClientConnectionManagerInitOnDemand> m_tlsSource;
    ZVHttpClientConnection m_http;
    ZVSyncConnectionTarget m_target;
    bool m_tlsFromFirstByte = false;
    bool m_terminateScheduled = false;
    TerminatorAdapter m_terminator;
};

} // namespace VNTZVCore
