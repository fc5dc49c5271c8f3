// SecureTransport over an OpenSSL session whose BIO calls the context's
// registered read and write functions.
#include "SecureTransport.h"

#include "CFString.h"
#include "Internal/SecTrustChain.h"
#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecIdentity.h"
#include "Internal/ZVSecKey.h"
#include "ZVCFObject.h"
#include "zvCFRef.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {
constexpr size_t kMaxPeerNameLength = 255;
} // namespace

// Named, not anonymous: ZVSSLContext below has external linkage and holds
// pointers with these deleters.
namespace zvSSLContextDetail {

struct OpenSSLFree
{
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    void operator()(SSL* session) const { SSL_free(session); }
};
} // namespace zvSSLContextDetail

struct ZVSSLContext : ZVCFObject
{
    static CFTypeID const kType;
    explicit ZVSSLContext(SSLProtocolSide protocolSide) : ZVCFObject(kType, true, false), side(protocolSide) {}

    SSLProtocolSide const side;
    SSLReadFunc readFunc = nullptr;
    SSLWriteFunc writeFunc = nullptr;
    SSLConnectionRef connection = nullptr;
    std::string peerName;
    bool verify = true;
    bool breakOnServerAuth = false;
    bool serverAuthBroken = false;
    bool tls12 = true;
    bool tls13 = true;
    SSLSessionState state = kSSLIdle;
    // The failure one of the I/O functions reported, which explains a
    // failed OpenSSL call better than OpenSSL can.
    OSStatus ioStatus = 0;
    // Why the session closed or aborted, answered by every later call.
    OSStatus endStatus = 0;
    // A server's identity and the rest of its chain (SSLSetCertificate).
    zvCFRef<CFArrayRef> certificates;
    std::unique_ptr<SSL_CTX, zvSSLContextDetail::OpenSSLFree> sslContext;
    std::unique_ptr<SSL, zvSSLContextDetail::OpenSSLFree> session;
};

CFTypeID const ZVSSLContext::kType = zvCFRegisterTypeID();

namespace {
ZVSSLContext* contextOf(SSLContextRef context)
{
    return zvCFCastMutable<ZVSSLContext>(context, "SecureTransport");
}

ZVSSLContext* contextOf(BIO* bio)
{
    return static_cast<ZVSSLContext*>(BIO_get_data(bio));
}

// The BIO's answer to a status of an I/O function: a would-block with
// nothing moved asks OpenSSL to retry later; a closed transport is the
// end of the stream.
int bioResult(BIO* bio, OSStatus status, size_t moved, bool reading)
{
    if (moved > 0 && (status == 0 || status == errSSLWouldBlock))
        return static_cast<int>(moved);
    if (status == 0 || status == errSSLWouldBlock) {
        reading ? BIO_set_retry_read(bio) : BIO_set_retry_write(bio);
        return -1;
    }
    contextOf(bio)->ioStatus = status;
    return status == errSSLClosedGraceful || status == errSSLClosedNoNotify ? 0 : -1;
}

int bioRead(BIO* bio, char* data, int length)
{
    BIO_clear_retry_flags(bio);
    ZVSSLContext* context = contextOf(bio);
    size_t moved = static_cast<size_t>(length);
    OSStatus const status = context->readFunc(context->connection, data, &moved);
    return bioResult(bio, status, moved, true);
}

int bioWrite(BIO* bio, char const* data, int length)
{
    BIO_clear_retry_flags(bio);
    ZVSSLContext* context = contextOf(bio);
    size_t moved = static_cast<size_t>(length);
    OSStatus const status = context->writeFunc(context->connection, data, &moved);
    return bioResult(bio, status, moved, false);
}

long bioControl(BIO*, int command, long, void*)
{
    // Records are handed to the write function whole; there is nothing
    // to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD const* bioMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "SecureTransport I/O functions");
        if (made != nullptr) {
            BIO_meth_set_read(made, bioRead);
            BIO_meth_set_write(made, bioWrite);
            BIO_meth_set_ctrl(made, bioControl);
        }
        return made;
    }();
    return method;
}

// Called by OpenSSL with the peer's chain. With the break on server
// authentication the handshake stops once (the caller judges the trust);
// the system's checks then never run, as they do not without verification.
int verifyPeer(X509_STORE_CTX* store, void*)
{
    auto session = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto context = static_cast<ZVSSLContext*>(SSL_get_app_data(session));
    if (context->breakOnServerAuth && !context->serverAuthBroken) {
        context->serverAuthBroken = true;
        return SSL_set_retry_verify(session);
    }
    if (context->breakOnServerAuth || !context->verify)
        return 1;
    // Read only now, for the one check that uses it: a system bundle of
    // some hundred certificates costs each context tens of milliseconds and
    // more than a MiB, which a session that never checks this way (the
    // break above, or no verification) need not pay.
    if (!context->certificates && SSL_CTX_set_default_verify_paths(SSL_get_SSL_CTX(session)) != 1)
        return 0;
    return X509_verify_cert(store);
}

SecCertificateRef certificateAt(CFArrayRef certificates, CFIndex index)
{
    return static_cast<SecCertificateRef>(const_cast<void*>(CFArrayGetValueAtIndex(certificates, index)));
}

// The identity first, then only certificates.
bool isIdentityAndChain(CFArrayRef certificates)
{
    CFIndex const count = certificates != nullptr ? CFArrayGetCount(certificates) : 0;
    if (count == 0 || zvSecIdentityOf(CFArrayGetValueAtIndex(certificates, 0)) == nullptr)
        return false;
    for (CFIndex index = 1; index < count; ++index)
        if (zvSecCertificateX509(certificateAt(certificates, index)) == nullptr)
            return false;
    return true;
}

bool useCertificates(SSL_CTX* made, CFArrayRef certificates)
{
    if (certificates == nullptr)
        return true;
    ZVSecIdentity const* const identity = zvSecIdentityOf(CFArrayGetValueAtIndex(certificates, 0));
    if (SSL_CTX_use_certificate(made, zvSecCertificateX509(identity->certificate.get())) != 1 ||
        SSL_CTX_use_PrivateKey(made, zvSecKeyOf(identity->privateKey.get())->evp) != 1)
        return false;
    for (CFIndex index = 1; index < CFArrayGetCount(certificates); ++index)
        if (SSL_CTX_add1_chain_cert(made, zvSecCertificateX509(certificateAt(certificates, index))) != 1)
            return false;
    return true;
}

// A server asks its clients for no certificate: only clients verify.
bool configureContext(ZVSSLContext& context)
{
    SSL_CTX* made = SSL_CTX_new(context.side == kSSLClientSide ? TLS_client_method() : TLS_server_method());
    context.sslContext.reset(made);
    if (made == nullptr || SSL_CTX_set_min_proto_version(made, context.tls12 ? TLS1_2_VERSION : TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(made, context.tls13 ? TLS1_3_VERSION : TLS1_2_VERSION) != 1 ||
        !useCertificates(made, context.certificates.get()))
        return false;
    // OpenSSL may complete an identity's chain from the store, so a context
    // with one reads it at once; any other only when it verifies a peer.
    if (context.certificates && SSL_CTX_set_default_verify_paths(made) != 1)
        return false;
    if (context.side == kSSLClientSide) {
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(made, verifyPeer, nullptr);
    }
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A TLS 1.2 peer may otherwise start a new handshake inside the session
    // at any time: a second negotiation, its cost and its flaws, behind data
    // already trusted. Neither side asks for or accepts one.
    SSL_CTX_set_options(made, SSL_OP_NO_RENEGOTIATION);
    return true;
}

bool isAddress(std::string const& name)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

bool configurePeerName(ZVSSLContext& context)
{
    SSL* session = context.session.get();
    if (context.peerName.empty())
        return true;
    if (!isAddress(context.peerName) && SSL_set_tlsext_host_name(session, context.peerName.c_str()) != 1)
        return false;
    return zvSecSetVerifyHost(SSL_get0_param(session), context.peerName);
}

bool configureSession(ZVSSLContext& context)
{
    BIO* bio = BIO_new(bioMethod());
    if (bio == nullptr)
        return false;
    BIO_set_data(bio, &context);
    BIO_set_init(bio, 1);
    SSL* session = SSL_new(context.sslContext.get());
    context.session.reset(session);
    if (session == nullptr) {
        BIO_free(bio);
        return false;
    }
    SSL_set_bio(session, bio, bio);
    SSL_set_app_data(session, &context);
    context.side == kSSLClientSide ? SSL_set_connect_state(session) : SSL_set_accept_state(session);
    return configurePeerName(context);
}

OSStatus startSession(ZVSSLContext& context)
{
    bool const serverWithoutIdentity = context.side == kSSLServerSide && !context.certificates;
    if (context.readFunc == nullptr || context.writeFunc == nullptr || serverWithoutIdentity)
        return errSSLBadConfiguration;
    if (!configureContext(context) || !configureSession(context)) {
        context.state = kSSLAborted;
        return errSSLInternal;
    }
    context.state = kSSLHandshake;
    return 0;
}

OSStatus failureStatus(ZVSSLContext const& context)
{
    if (context.ioStatus != 0)
        return context.ioStatus;
    unsigned long const error = ERR_peek_error();
    if (ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return errSSLClosedNoNotify;
    long const verifyError = SSL_get_verify_result(context.session.get());
    return verifyError != X509_V_OK ? zvSecStatusForVerifyError(verifyError) : errSSLProtocol;
}

// The status of an OpenSSL call that answered result, and the state it
// leaves the context in.
OSStatus statusOf(ZVSSLContext& context, int result)
{
    switch (SSL_get_error(context.session.get(), result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return errSSLWouldBlock;
    case SSL_ERROR_WANT_RETRY_VERIFY:
        return errSSLServerAuthCompleted;
    case SSL_ERROR_ZERO_RETURN:
        context.state = kSSLClosed;
        context.endStatus = errSSLClosedGraceful;
        return errSSLClosedGraceful;
    default:
        context.state = kSSLAborted;
        context.endStatus = failureStatus(context);
        ERR_clear_error();
        return context.endStatus;
    }
}

// Everything a setter may change is fixed when the handshake begins.
ZVSSLContext* idleContextOf(SSLContextRef context, OSStatus& status)
{
    ZVSSLContext* object = contextOf(context);
    status = object == nullptr ? errSecParam : object->state != kSSLIdle ? errSSLBadConfiguration : 0;
    return status == 0 ? object : nullptr;
}

OSStatus ready(ZVSSLContext* context)
{
    if (context == nullptr)
        return errSecParam;
    if (context->state == kSSLClosed || context->state == kSSLAborted)
        return context->endStatus != 0        ? context->endStatus
               : context->state == kSSLClosed ? errSSLClosedGraceful
                                              : errSSLClosedAbort;
    return context->state == kSSLConnected ? 0 : SSLHandshake(context);
}

void clampToInt(size_t& length)
{
    if (length > static_cast<size_t>(INT_MAX))
        length = static_cast<size_t>(INT_MAX);
}
} // namespace

SSLContextRef SSLCreateContext(CFAllocatorRef, SSLProtocolSide side, SSLConnectionType type)
{
    return type == kSSLStreamType ? new ZVSSLContext(side) : nullptr;
}

OSStatus SSLNewContext(Boolean isServer, SSLContextRef* context)
{
    if (context == nullptr)
        return errSecParam;
    *context = SSLCreateContext(kCFAllocatorDefault, isServer ? kSSLServerSide : kSSLClientSide, kSSLStreamType);
    return *context == nullptr ? errSecAllocate : 0;
}

OSStatus SSLDisposeContext(SSLContextRef context)
{
    if (contextOf(context) == nullptr)
        return errSecParam;
    CFRelease(context);
    return 0;
}

OSStatus SSLSetIOFuncs(SSLContextRef context, SSLReadFunc read, SSLWriteFunc write)
{
    OSStatus status;
    if (ZVSSLContext* object = idleContextOf(context, status)) {
        object->readFunc = read;
        object->writeFunc = write;
    }
    return status;
}

OSStatus SSLSetConnection(SSLContextRef context, SSLConnectionRef connection)
{
    OSStatus status;
    if (ZVSSLContext* object = idleContextOf(context, status))
        object->connection = connection;
    return status;
}

OSStatus SSLSetPeerDomainName(SSLContextRef context, char const* name, size_t length)
{
    OSStatus status;
    ZVSSLContext* object = idleContextOf(context, status);
    if (object == nullptr)
        return status;
    // A name is sent as the server name, which holds at most 255 bytes and
    // no NUL; a name cut at a NUL would be checked as another name.
    if (name == nullptr || length > kMaxPeerNameLength || std::memchr(name, '\0', length) != nullptr)
        return errSecParam;
    object->peerName.assign(name, length);
    return 0;
}

OSStatus SSLSetEnableCertVerify(SSLContextRef context, Boolean enable)
{
    OSStatus status;
    if (ZVSSLContext* object = idleContextOf(context, status))
        object->verify = enable != 0;
    return status;
}

OSStatus SSLSetProtocolVersionEnabled(SSLContextRef context, SSLProtocol protocol, Boolean enable)
{
    OSStatus status;
    ZVSSLContext* object = idleContextOf(context, status);
    if (object == nullptr)
        return status;
    if (protocol != kTLSProtocol12 && protocol != kTLSProtocol13)
        return enable ? errSSLBadConfiguration : 0;
    bool& switched = protocol == kTLSProtocol12 ? object->tls12 : object->tls13;
    bool const other = protocol == kTLSProtocol12 ? object->tls13 : object->tls12;
    // Switching off both versions would leave nothing to speak.
    if (!enable && !other)
        return errSSLBadConfiguration;
    switched = enable != 0;
    return 0;
}

OSStatus SSLSetCertificate(SSLContextRef context, CFArrayRef certificates)
{
    OSStatus status;
    ZVSSLContext* object = idleContextOf(context, status);
    if (object == nullptr)
        return status;
    if (!isIdentityAndChain(certificates))
        return errSecParam;
    object->certificates = zvCFRef(zvCFRetain, certificates);
    return 0;
}

OSStatus SSLSetSessionOption(SSLContextRef context, SSLSessionOption option, Boolean value)
{
    OSStatus status;
    ZVSSLContext* object = idleContextOf(context, status);
    if (object == nullptr)
        return status;
    if (option != kSSLSessionOptionBreakOnServerAuth)
        return errSecParam;
    object->breakOnServerAuth = value != 0;
    return 0;
}

OSStatus SSLCopyPeerTrust(SSLContextRef context, SecTrustRef* trust)
{
    ZVSSLContext* object = contextOf(context);
    if (object == nullptr || trust == nullptr || !object->session)
        return errSecParam;
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(object->session.get());
    *trust = chain == nullptr ? nullptr : zvSecTrustCreate(chain, object->peerName);
    return *trust == nullptr ? errSecParam : 0;
}

OSStatus SSLGetSessionState(SSLContextRef context, SSLSessionState* state)
{
    ZVSSLContext* object = contextOf(context);
    if (object == nullptr || state == nullptr)
        return errSecParam;
    *state = object->state;
    return 0;
}

OSStatus SSLHandshake(SSLContextRef context)
{
    ZVSSLContext* object = contextOf(context);
    if (object == nullptr)
        return errSecParam;
    if (object->state == kSSLIdle)
        if (OSStatus const status = startSession(*object); status != 0)
            return status;
    if (object->state != kSSLHandshake)
        return object->state == kSSLConnected ? 0 : errSSLClosedAbort;
    int const result = SSL_do_handshake(object->session.get());
    if (result != 1)
        return statusOf(*object, result);
    object->state = kSSLConnected;
    return 0;
}

OSStatus SSLRead(SSLContextRef context, void* data, size_t dataLength, size_t* processed)
{
    ZVSSLContext* object = contextOf(context);
    *processed = 0;
    if (OSStatus const status = ready(object); status != 0)
        return status;
    // Like the platform this stands in for, a read fills the buffer as far
    // as the ciphertext at hand allows.
    while (*processed < dataLength) {
        size_t got = 0;
        int const result =
            SSL_read_ex(object->session.get(), static_cast<char*>(data) + *processed, dataLength - *processed, &got);
        if (result != 1) {
            OSStatus const status = statusOf(*object, result);
            return *processed > 0 && status != errSSLWouldBlock ? 0 : status;
        }
        *processed += got;
    }
    return 0;
}

OSStatus SSLWrite(SSLContextRef context, void const* data, size_t dataLength, size_t* processed)
{
    ZVSSLContext* object = contextOf(context);
    *processed = 0;
    if (OSStatus const status = ready(object); status != 0)
        return status;
    while (*processed < dataLength) {
        size_t length = dataLength - *processed;
        clampToInt(length);
        size_t written = 0;
        int const result =
            SSL_write_ex(object->session.get(), static_cast<char const*>(data) + *processed, length, &written);
        if (result != 1)
            return statusOf(*object, result);
        *processed += written;
    }
    return 0;
}

// A close_notify of the peer is answered with ours, so that a peer waiting
// for it can go on with the plain stream.
OSStatus SSLClose(SSLContextRef context)
{
    ZVSSLContext* object = contextOf(context);
    if (object == nullptr)
        return errSecParam;
    bool const answersPeer = object->state == kSSLClosed && object->endStatus == errSSLClosedGraceful &&
                             (SSL_get_shutdown(object->session.get()) & SSL_SENT_SHUTDOWN) == 0;
    if ((object->state == kSSLConnected || answersPeer) && SSL_shutdown(object->session.get()) < 0) {
        object->state = kSSLAborted;
        return failureStatus(*object);
    }
    object->state = kSSLClosed;
    return 0;
}
