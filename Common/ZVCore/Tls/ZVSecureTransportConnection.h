#pragma once
// One TLS session on SecureTransport whose ciphertext lives in two memory
// buffers: what was received and not yet consumed, and what was produced
// and not yet extracted. Owned by the manager that made it; used by one
// thread at a time. Never traces plaintext or key material, only counts.
#include "Internal/ZVByteQueue.h"
#include "SecureTransport.h"
#include "ZVSSLConnectionIf.h"

#include <string>

class ZVSecureTransportConnection final : public ZVSSLConnectionIf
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

    // The context's I/O functions; the connection reference is the session.
    static OSStatus zvSSLReadFunc(SSLConnectionRef connection, void* data, size_t* length);
    static OSStatus zvSSLWriteFunc(SSLConnectionRef connection, void const* data, size_t* length);

private:
    int initialize(bool server, std::string const& peerName, bool disableCertVerify, CFArrayRef certificates);
    OSStatus configure(bool server, std::string const& peerName, bool disableCertVerify, CFArrayRef certificates,
                       char const*& failedCall);
    int ContinueInitIfNecessary();
    int HandleResult(OSStatus status, char const* callName);
    bool privateKeyIsAccessible();
    OSStatus readCiphertext(void* data, size_t* length);
    OSStatus writeCiphertext(void const* data, size_t* length);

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
