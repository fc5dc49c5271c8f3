#pragma once
// TLS sessions whose ciphertext travels through two functions the caller
// registers (SSLSetIOFuncs) instead of a socket, so that the caller decides
// when bytes reach the network.
//
// The I/O contract: the read function may answer errSSLWouldBlock (with
// the length it did hand out, possibly 0); SSLHandshake, SSLRead and
// SSLWrite then answer errSSLWouldBlock and are called again once more
// ciphertext is there. The write function is expected to take everything.
// Only TLS 1.2 and 1.3 are ever spoken.
//
// Verification (on unless SSLSetEnableCertVerify turns it off) checks the
// chain against the system's trust store (OpenSSL's default paths, which
// honour SSL_CERT_FILE and SSL_CERT_DIR; a client without an identity reads
// them only when it checks a chain this way) and, with a peer name set, that
// name against the certificate's names (IP addresses included). With
// kSSLSessionOptionBreakOnServerAuth the handshake instead stops once with
// errSSLServerAuthCompleted so that the caller judges SSLCopyPeerTrust.
//
// A context is a CF object: SSLCreateContext gives a reference for
// CFRelease, SSLNewContext one for SSLDisposeContext. One thread at a time.
#include "CFArray.h"
#include "CFBase.h"
#include "SecBase.h"
#include "SecTrust.h"

#include <cstddef>

typedef struct ZVSSLContext* SSLContextRef;
typedef void const* SSLConnectionRef;
typedef OSStatus (*SSLReadFunc)(SSLConnectionRef connection, void* data, size_t* dataLength);
typedef OSStatus (*SSLWriteFunc)(SSLConnectionRef connection, void const* data, size_t* dataLength);

enum SSLProtocolSide
{
    kSSLServerSide = 0,
    kSSLClientSide = 1,
};

enum SSLConnectionType
{
    kSSLStreamType = 0,
};

enum SSLProtocol
{
    kSSLProtocolUnknown = 0,
    kSSLProtocol2 = 1,
    kSSLProtocol3 = 2,
    kTLSProtocol1 = 4,
    kTLSProtocol11 = 7,
    kTLSProtocol12 = 8,
    kTLSProtocol13 = 10,
};

enum SSLSessionState
{
    kSSLIdle = 0,
    kSSLHandshake = 1,
    kSSLConnected = 2,
    kSSLClosed = 3,
    kSSLAborted = 4,
};

enum SSLSessionOption
{
    kSSLSessionOptionBreakOnServerAuth = 0,
};

enum : OSStatus
{
    errSSLProtocol = -9800,
    errSSLNegotiation = -9801,
    errSSLFatalAlert = -9802,
    errSSLWouldBlock = -9803,
    errSSLClosedGraceful = -9805,
    errSSLClosedAbort = -9806,
    errSSLXCertChainInvalid = -9807,
    errSSLBadCert = -9808,
    errSSLInternal = -9810,
    errSSLUnknownRootCert = -9812,
    errSSLNoRootCert = -9813,
    errSSLCertExpired = -9814,
    errSSLCertNotYetValid = -9815,
    errSSLClosedNoNotify = -9816,
    errSSLServerAuthCompleted = -9841,
    errSSLHostNameMismatch = -9843,
    errSSLBadConfiguration = -9848,
};

SSLContextRef SSLCreateContext(CFAllocatorRef allocator, SSLProtocolSide side, SSLConnectionType type);
OSStatus SSLNewContext(Boolean isServer, SSLContextRef* context);
OSStatus SSLDisposeContext(SSLContextRef context);

// The setters answer errSecParam for a null context and
// errSSLBadConfiguration once the handshake has begun.
OSStatus SSLSetIOFuncs(SSLContextRef context, SSLReadFunc read, SSLWriteFunc write);
OSStatus SSLSetConnection(SSLContextRef context, SSLConnectionRef connection);
// Also sent as the server name when it is not an IP address; errSecParam
// for a name longer than 255 bytes or holding a NUL.
OSStatus SSLSetPeerDomainName(SSLContextRef context, char const* name, size_t length);
OSStatus SSLSetEnableCertVerify(SSLContextRef context, Boolean enable);
// SSL 2.0/3.0, TLS 1.0 and 1.1 can only be disabled (enabling them is
// errSSLBadConfiguration); TLS 1.2 or 1.3 may be switched off.
OSStatus SSLSetProtocolVersionEnabled(SSLContextRef context, SSLProtocol protocol, Boolean enable);
// The array's first element is the identity (SecIdentity.h), the rest the
// chain to send with it; errSecParam for any other array. A server context
// needs it before its handshake (else errSSLBadConfiguration); servers ask
// their clients for no certificate.
OSStatus SSLSetCertificate(SSLContextRef context, CFArrayRef certificates);
OSStatus SSLSetSessionOption(SSLContextRef context, SSLSessionOption option, Boolean value);

// The peer's chain, leaf first, with the peer name as the trust's host;
// errSecParam before the peer's certificate has arrived.
OSStatus SSLCopyPeerTrust(SSLContextRef context, SecTrustRef* trust);
OSStatus SSLGetSessionState(SSLContextRef context, SSLSessionState* state);

OSStatus SSLHandshake(SSLContextRef context);
// processed is the plaintext handed out or taken, also when the answer is
// errSSLWouldBlock. SSLRead answers errSSLClosedGraceful after the peer's
// close_notify and errSSLClosedNoNotify when the transport ended without it.
OSStatus SSLRead(SSLContextRef context, void* data, size_t dataLength, size_t* processed);
OSStatus SSLWrite(SSLContextRef context, void const* data, size_t dataLength, size_t* processed);
// Sends close_notify (also in answer to the peer's); the session is closed.
OSStatus SSLClose(SSLContextRef context);

// The text for a status of this layer ("unknown error" for others), one
// reference for the caller.
CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved);
