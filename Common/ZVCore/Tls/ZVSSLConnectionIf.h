#pragma once
// What the TLS filter sees of a TLS session and of whoever makes sessions.
//
// A session works on memory only: the filter injects the ciphertext it
// received and extracts the ciphertext to send; the session never touches
// a socket. Results of the int operations: positive is done (for data,
// the byte count), 0 would block until more ciphertext is injected,
// negative failed.

class ZVSSLConnectionIf
{
public:
    virtual ~ZVSSLConnectionIf() = default;
    virtual void SetVerboseLogging(bool on) = 0;
    virtual int read_plaintext(void* buffer, int size) = 0;
    virtual int write_plaintext(void const* data, int size) = 0;
    virtual int inject_ciphertext(void const* data, int size) = 0;
    virtual int extract_ciphertext(void* buffer, int size) = 0;
    // The session waits for ciphertext it has not been given.
    virtual bool want_read() = 0;
    // Ciphertext waits to be extracted.
    virtual bool want_write() = 0;
    virtual int request_renegotiate() = 0;
    virtual int shutdown(bool flag) = 0;
    virtual bool shutdown_is_complete() = 0;
    virtual bool shutting_down() = 0;
    // Received bytes the session did not consume (what followed its close).
    virtual int extract_buffered_data(void* buffer, int size) = 0;
};

// Owns the sessions it hands out until they are given back.
class ZVSSLConnectionManagerIf
{
public:
    virtual ~ZVSSLConnectionManagerIf() = default;
    // Null when no session can be made.
    virtual ZVSSLConnectionIf* GetConnection() = 0;
    virtual void ReleaseConnection(ZVSSLConnectionIf* connection) = 0;
};

// Told by the TLS filter when a session has closed, and when a fatal error
// found no pending operation to fail.
class ZVSSLNotifierIf
{
public:
    virtual void SSLIsStopped() = 0;
    virtual void SSLFatalError() = 0;

protected:
    ~ZVSSLNotifierIf() = default;
};
