#pragma once
// One TLS session on SecureTransport whose ciphertext lives in two memory
// buffers: what was received and not yet consumed, and what was produced
// and not yet extracted. Owned by the manager that made it; used by one
// thread at a time. Never records plaintext or key material, only counts.
// Each revision keeps its own rules: where the records go and whether the
// server is judged by a function of the caller. The peer's close_notify
// ends the plaintext like a clean end of the stream (reads give 0 and the
// session is shutting down); only a TCP close under the session fails.
#include "Internal/ZVByteQueue.h"
#include "SecTrust.h"
#include "SecureTransport.h"
#include "ZVSSLConnectionIf.h"
#include "ZVTlsReporterIf.h"

#include <functional>
#include <string>

class ZVSecureTransportConnection : public ZVSSLConnectionIf
{
public:
    ZVSecureTransportConnection();
    ~ZVSecureTransportConnection() override;
    ZVSecureTransportConnection(ZVSecureTransportConnection const&) = delete;
    ZVSecureTransportConnection& operator=(ZVSecureTransportConnection const&) = delete;

    // Disposes of the context and empties both buffers.
    void Terminate();
    // 0, or 1 when the context could not be made or set up, or the first
    // handshake step failed. The ClientHello then waits to be extracted.
    int InitializeAsClient(char const* peerName, bool disableCertVerify);
    // With breakOnServerAuth the handshake stops once the server's chain
    // has come, and validator (when set) decides with the peer's trust:
    // false fails the handshake (-9807); without one the handshake goes on.
    int InitializeAsClient(std::string const& peerName, bool breakOnServerAuth,
                           std::function<bool(SecTrustRef)> validator);
    // As the client form with a server context; certificates holds the
    // identity, then its chain (SSLSetCertificate). No program of the system
    // makes server sessions.
    int InitializeAsServer(CFArrayRef certificates, bool (*ensurePrivateKeyIsAccessible)(void*), void* argument);

    void SetVerboseLogging(bool on) override { m_verbose = on; }
    int read_plaintext(void* buffer, int size) override;
    int write_plaintext(void const* data, int size) override;
    int inject_ciphertext(void const* data, int size) override;
    int extract_ciphertext(void* buffer, int size) override;
    bool want_read() override { return m_bWantRead; }
    bool want_write() override { return m_writeBuffer.size() != 0; }
    int request_renegotiate() override;
    int shutdown(bool flag) override;
    bool shutdown_is_complete() override;
    bool shutting_down() override { return m_shuttingDown; }
    int extract_buffered_data(void* buffer, int size) override;
    // The most ciphertext that has waited at once to be extracted.
    unsigned long CiphertextHighWater() const { return m_writeBuffer.highWater(); }

    // The context's I/O functions; the connection reference is the session.
    static OSStatus zvSSLReadFunc(SSLConnectionRef connection, void* data, size_t* length);
    static OSStatus zvSSLWriteFunc(SSLConnectionRef connection, void const* data, size_t* length);

protected:
    // The reporter must outlive the session.
    void SetReporter(ZVTlsReporterIf& reporter) { m_reporter = &reporter; }

private:
    struct Settings
    {
        bool server = false;
        std::string peerName;
        bool disableCertVerify = false;
        bool breakOnServerAuth = false;
        CFArrayRef certificates = nullptr;
    };

    int initialize(Settings const& settings);
    OSStatus configure(Settings const& settings, char const*& failedCall);
    int ContinueInitIfNecessary();
    int HandleHandshakeResult(OSStatus status);
    bool serverIsAccepted();
    bool peerClosed(OSStatus status);
    template <typename Text>
    void detail(char const* operation, Text text);
    int HandleResult(OSStatus status, char const* callName);
    bool privateKeyIsAccessible();
    OSStatus readCiphertext(void* data, size_t* length);
    OSStatus writeCiphertext(void const* data, size_t* length);

    ZVTlsReporterIf* m_reporter = &zvTlsTraceReporter();
    std::function<bool(SecTrustRef)> m_validator;
    bool m_serverRefused = false;
    bool m_verbose = false;
    bool m_bWantRead = false;
    // NOLINTNEXTLINE(readability-identifier-naming): a fixed name, kept as it is.
    ZVByteQueue m_ReadBuffer;
    ZVByteQueue m_writeBuffer;
    SSLContextRef m_context = nullptr;
    bool m_shuttingDown = false;
    bool (*m_ensurePrivateKeyIsAccessible)(void*) = nullptr;
    void* m_privateKeyArgument = nullptr;
};
