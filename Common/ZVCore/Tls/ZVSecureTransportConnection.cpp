/*
 * Runs a SecureTransport context whose I/O callbacks read from and write to two in-memory byte
 * queues rather than a socket. initialize builds the context, applies a table of settings and
 * takes the first handshake step. After that, every plaintext read or write and every injection of
 * ciphertext calls ContinueInitIfNecessary, which drives the handshake until the context is
 * connected. HandleResult maps each OSStatus onto 1 (done), 0 (would block) or -1 (failed). The
 * owner injects received ciphertext into m_ReadBuffer and extracts produced ciphertext from
 * m_writeBuffer.
 */
#include "ZVSecureTransportConnection.h"

#include "CFString.h"
#include "ZVTraceFunction.h"
#include "zvCFRef.h"

#include <climits>
#include <functional>
#include <type_traits>

namespace {

using Level = ZVTlsReporterIf::Level;
char const* const kHandleResult = "ZVSecureTransportConnection::HandleResult";

// Gives an empty string when the platform has no message or when the text cannot be converted into
// the 1024-byte buffer.
std::string errorText(OSStatus status)
{
    char text[1024] = "";
    zvCFRef const message(zvCFAssume, SecCopyErrorMessageString(status, nullptr));
    if (!message || !CFStringGetCString(message.get(), text, sizeof text, kCFStringEncodingUTF8))
        text[0] = '\0';
    return text;
}

// The connection reference is the session's own this pointer, installed by SSLSetConnection in
// configure.
ZVSecureTransportConnection* sessionOf(SSLConnectionRef connection)
{
    return const_cast<ZVSecureTransportConnection*>(static_cast<ZVSecureTransportConnection const*>(connection));
}

// Caps a byte count at INT_MAX for the int-based interface; for example, 3000000000 becomes
// 2147483647.
int clamp(unsigned long count)
{
    return count > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}
} // namespace

ZVSecureTransportConnection::ZVSecureTransportConnection()
    : m_ReadBuffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep),
      m_writeBuffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep)
{
}

ZVSecureTransportConnection::~ZVSecureTransportConnection()
{
    Terminate();
}

// The validator and the private-key callback are not cleared here. Each InitializeAs* sets them
// before it calls initialize.
void ZVSecureTransportConnection::Terminate()
{
    m_serverRefused = false;
    if (m_context != nullptr)
        SSLDisposeContext(m_context);
    m_context = nullptr;
    m_bWantRead = false;
    m_shuttingDown = false;
    m_ReadBuffer.clear();
    m_writeBuffer.clear();
}

// Text may be a callable, so a record built with to_string costs nothing unless verbose logging is
// on.
template <typename Text>
void ZVSecureTransportConnection::detail(char const* operation, Text text)
{
    if (!m_verbose)
        return;
    if constexpr (std::is_invocable_v<Text>)
        m_reporter->Record(Level::kDetail, operation, text());
    else
        m_reporter->Record(Level::kDetail, operation, text);
}

int ZVSecureTransportConnection::InitializeAsClient(char const* peerName, bool disableCertVerify)
{
    int result = 1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::InitializeAsClient", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    m_ensurePrivateKeyIsAccessible = nullptr;
    m_privateKeyArgument = nullptr;
    m_validator = nullptr;
    Settings settings;
    settings.peerName = peerName == nullptr ? std::string() : std::string(peerName);
    settings.disableCertVerify = disableCertVerify;
    result = initialize(settings);
    return result;
}

int ZVSecureTransportConnection::InitializeAsClient(std::string const& peerName, bool breakOnServerAuth,
                                                    std::function<bool(SecTrustRef)> validator)
{
    m_ensurePrivateKeyIsAccessible = nullptr;
    m_privateKeyArgument = nullptr;
    m_validator = std::move(validator);
    Settings settings;
    settings.peerName = peerName;
    settings.breakOnServerAuth = breakOnServerAuth;
    return initialize(settings);
}

int ZVSecureTransportConnection::InitializeAsServer(CFArrayRef certificates,
                                                    bool (*ensurePrivateKeyIsAccessible)(void*), void* argument)
{
    int result = 1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::InitializeAsServer", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    m_ensurePrivateKeyIsAccessible = ensurePrivateKeyIsAccessible;
    m_privateKeyArgument = argument;
    m_validator = nullptr;
    Settings settings;
    settings.server = true;
    settings.certificates = certificates;
    result = initialize(settings);
    return result;
}

// Every setting is checked: a session whose checks may be off must never
// run.
int ZVSecureTransportConnection::initialize(Settings const& settings)
{
    // Calling this first lets a session be initialized again: the old context is disposed and both
    // queues are emptied.
    Terminate();
    if (OSStatus const status = SSLNewContext(settings.server, &m_context); status != 0) {
        // The context is nulled so that Terminate does not dispose a context that was never made.
        m_context = nullptr;
        HandleResult(status, "SSLNewContext");
        return 1;
    }
    char const* failedCall = nullptr;
    OSStatus const status = configure(settings, failedCall);
    // The first handshake step runs here. For a client it normally returns 0 after leaving the
    // ClientHello in m_writeBuffer; only -1 fails the set-up.
    if ((status != 0 && HandleResult(status, failedCall) < 0) || ContinueInitIfNecessary() < 0) {
        Terminate();
        return 1;
    }
    return 0;
}

// The first setting that fails names its call in failedCall.
OSStatus ZVSecureTransportConnection::configure(Settings const& settings, char const*& failedCall)
{
    struct Setting
    {
        bool wanted;
        char const* name;
        std::function<OSStatus()> apply;
    };
    std::string const& peerName = settings.peerName;
    // Steps run in table order, and unwanted ones count as success. SSL 2 and SSL 3 are always
    // turned off, and the callbacks are wired last.
    Setting const steps[] = {
        {settings.server, "SSLSetCertificate", [&] { return SSLSetCertificate(m_context, settings.certificates); }},
        {!peerName.empty(), "SSLSetPeerDomainName",
         [&] { return SSLSetPeerDomainName(m_context, peerName.c_str(), peerName.size()); }},
        {settings.disableCertVerify, "SSLSetEnableCertVerify",
         [&] { return SSLSetEnableCertVerify(m_context, false); }},
        {settings.breakOnServerAuth, "SSLSetSessionOption",
         [&] { return SSLSetSessionOption(m_context, kSSLSessionOptionBreakOnServerAuth, true); }},
        {true, "SSLSetProtocolVersionEnabled",
         [&] { return SSLSetProtocolVersionEnabled(m_context, kSSLProtocol2, false); }},
        {true, "SSLSetProtocolVersionEnabled",
         [&] { return SSLSetProtocolVersionEnabled(m_context, kSSLProtocol3, false); }},
        {true, "SSLSetConnection", [&] { return SSLSetConnection(m_context, this); }},
        {true, "SSLSetIOFuncs", [&] { return SSLSetIOFuncs(m_context, zvSSLReadFunc, zvSSLWriteFunc); }},
    };
    for (Setting const& step : steps) {
        OSStatus const status = step.wanted ? step.apply() : 0;
        if (status != 0) {
            failedCall = step.name;
            return status;
        }
    }
    return 0;
}

// Only a status other than 0 and errSSLWouldBlock is recorded as a failure, whatever the verbose
// setting.
int ZVSecureTransportConnection::HandleResult(OSStatus status, char const* callName)
{
    if (status == errSSLWouldBlock) {
        detail(kHandleResult, [&] { return std::string(callName) + " returned errSSLWouldBlock"; });
        return 0;
    }
    if (status != 0) {
        m_reporter->Record(Level::kFailure, kHandleResult,
                           std::string(callName) + " returned error status " + std::to_string(status) + " (" +
                               errorText(status) + ")");
        return -1;
    }
    detail(kHandleResult, [&] { return std::string(callName) + " succeeded"; });
    return 1;
}

bool ZVSecureTransportConnection::privateKeyIsAccessible()
{
    // Without a callback the key counts as accessible.
    if (m_ensurePrivateKeyIsAccessible == nullptr || m_ensurePrivateKeyIsAccessible(m_privateKeyArgument))
        return true;
    m_reporter->Record(Level::kNotice, nullptr, "EnsurePrivateKeyIsAccessible returned failure.");
    return false;
}

int ZVSecureTransportConnection::ContinueInitIfNecessary()
{
    SSLSessionState state = kSSLIdle;
    if (OSStatus const status = SSLGetSessionState(m_context, &state); status != 0)
        return HandleResult(status, "SSLGetSessionState");
    detail(nullptr, [&] { return "state: " + std::to_string(state); });
    // A refused server stays failed even if the context would still report a handshake state.
    if (m_serverRefused)
        return -1;
    // A closed session goes on to tell its reader why.
    if (state == kSSLConnected || state == kSSLClosed)
        return 1;
    if (state == kSSLClosed || state == kSSLAborted)
        return -1;
    // The key is checked before each handshake step, not just the first.
    if (!privateKeyIsAccessible())
        return -1;
    // One SSLHandshake step per call. It returns 0 when it needs more ciphertext, so the next
    // inject_ciphertext or plaintext call takes the following step.
    return HandleHandshakeResult(SSLHandshake(m_context));
}

// The break comes once; the next handshake step would go on from it, so a
// refused server's session is marked failed for good.
int ZVSecureTransportConnection::HandleHandshakeResult(OSStatus status)
{
    if (status != errSSLServerAuthCompleted)
        return HandleResult(status, "SSLHandshake");
    // An accepted server is reported as would-block (0), so the next call resumes the handshake
    // past the break.
    if (!serverIsAccepted()) {
        m_serverRefused = true;
        return HandleResult(errSSLXCertChainInvalid, "SSLHandshake (server certificate validation failed)");
    }
    return HandleResult(errSSLWouldBlock, "SSLHandshake (server certificate validation succeeded)");
}

bool ZVSecureTransportConnection::serverIsAccepted()
{
    if (!m_validator)
        return true;
    zvCFRef<SecTrustRef> trust;
    // A trust that cannot be copied refuses the server instead of skipping the judge.
    if (SSLCopyPeerTrust(m_context, trust.out()) != 0 || !trust)
        return false;
    return m_validator(trust.get());
}

// A close_notify is the end of the plaintext: the session counts as
// shutting down, and what it handed out before the close stays handed out.
bool ZVSecureTransportConnection::peerClosed(OSStatus status)
{
    if (status != errSSLClosedGraceful)
        return false;
    detail(nullptr, "the peer closed the session");
    m_shuttingDown = true;
    return true;
}

int ZVSecureTransportConnection::read_plaintext(void* buffer, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::read_plaintext", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    // After a close_notify or a local shutdown, reads return 0 bytes at once without touching the
    // context.
    if (m_shuttingDown)
        return result;
    // While the handshake is unfinished, the step result (0 or -1) is returned and no plaintext is
    // read.
    result = ContinueInitIfNecessary();
    if (result <= 0)
        return result;
    size_t processed = 0;
    OSStatus const status = SSLRead(m_context, buffer, size < 0 ? 0 : static_cast<size_t>(size), &processed);
    // A graceful close and a would-block both return the bytes read, possibly 0. Only other
    // statuses give -1.
    result = peerClosed(status) || HandleResult(status, "SSLRead") >= 0 ? static_cast<int>(processed) : -1;
    return result;
}

int ZVSecureTransportConnection::write_plaintext(void const* data, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::write_plaintext", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    // The ciphertext SSLWrite produces goes through writeCiphertext into m_writeBuffer, where it
    // waits for extract_ciphertext.
    result = ContinueInitIfNecessary();
    if (result <= 0)
        return result;
    size_t processed = 0;
    result = HandleResult(SSLWrite(m_context, data, size < 0 ? 0 : static_cast<size_t>(size), &processed), "SSLWrite");
    result = result < 0 ? -1 : static_cast<int>(processed);
    return result;
}

int ZVSecureTransportConnection::inject_ciphertext(void const* data, int size)
{
    int result = -1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::inject_ciphertext", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    unsigned long const count = size < 0 ? 0 : static_cast<unsigned long>(size);
    // If the append fails, nothing is queued and -1 is returned.
    if (int const error = m_ReadBuffer.append(data, count); error != 0) {
        m_reporter->Record(Level::kFailure, nullptr,
                           "m_ReadBuffer.SetLength(" + std::to_string(m_ReadBuffer.size() + count) +
                               ") failed. err = " + std::to_string(error));
        return result;
    }
    // New bytes are available, so the want-read flag is cleared before the handshake step may set
    // it again.
    m_bWantRead = false;
    // Reports every injected byte as taken, even when the handshake step only waits (0).
    result = ContinueInitIfNecessary() < 0 ? -1 : static_cast<int>(count);
    return result;
}

int ZVSecureTransportConnection::extract_ciphertext(void* buffer, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::extract_ciphertext", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    // Takes up to size bytes from the front of the produced ciphertext; the result is the count
    // actually taken.
    result = clamp(m_writeBuffer.take(buffer, size < 0 ? 0 : static_cast<unsigned long>(size)));
    return result;
}

int ZVSecureTransportConnection::extract_buffered_data(void* buffer, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::extract_buffered_data", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    // Hands back ciphertext that was injected but not yet consumed by the context.
    result = clamp(m_ReadBuffer.take(buffer, size < 0 ? 0 : static_cast<unsigned long>(size)));
    return result;
}

int ZVSecureTransportConnection::request_renegotiate()
{
    int result = -1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::request_renegotiate", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    if (privateKeyIsAccessible())
        result = HandleResult(SSLHandshake(m_context), "SSLHandshake (renegotiate)") < 0 ? -1 : 0;
    return result;
}

int ZVSecureTransportConnection::shutdown(bool)
{
    int result = -1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::shutdown", eFuncRetInt, &result,
                           m_verbose && m_reporter->TracesCalls());
    // The flag is unused. SSLClose writes close_notify through writeCiphertext, and a would-block
    // still counts as a started shutdown.
    if (HandleResult(SSLClose(m_context), "SSLClose") < 0)
        return result;
    m_shuttingDown = true;
    result = 0;
    return result;
}

bool ZVSecureTransportConnection::shutdown_is_complete()
{
    bool result = true;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::shutdown_is_complete", eFuncRetBoolAlpha, &result,
                           m_verbose && m_reporter->TracesCalls());
    SSLSessionState state = kSSLIdle;
    // If the state cannot be read, the shutdown is reported complete so the caller does not wait
    // forever.
    if (OSStatus const status = SSLGetSessionState(m_context, &state); status != 0) {
        HandleResult(status, "SSLGetSessionState");
        return result;
    }
    result = state == kSSLClosed || state == kSSLAborted;
    // Clears the shutting-down flag once closed or aborted; a read_plaintext after this reaches
    // the context again.
    if (result)
        m_shuttingDown = false;
    return result;
}

// Static trampolines the context calls; each forwards to the session that sessionOf recovers.
OSStatus ZVSecureTransportConnection::zvSSLReadFunc(SSLConnectionRef connection, void* data, size_t* length)
{
    return sessionOf(connection)->readCiphertext(data, length);
}

OSStatus ZVSecureTransportConnection::zvSSLWriteFunc(SSLConnectionRef connection, void const* data, size_t* length)
{
    return sessionOf(connection)->writeCiphertext(data, length);
}

// Never a part of a request: the session asks again once the rest has
// been injected.
OSStatus ZVSecureTransportConnection::readCiphertext(void* data, size_t* length)
{
    unsigned long const available = m_ReadBuffer.size();
    detail(nullptr, [&] {
        return "asked to read " + std::to_string(*length) + " bytes. nBytesAvailable = " + std::to_string(available);
    });
    // For example, asked for 5 bytes with 3 queued, it returns nothing and sets m_bWantRead so the
    // owner fetches more ciphertext. The 3 bytes stay queued.
    if (available < *length) {
        detail(nullptr, "setting m_bWantRead and returning errSSLWouldBlock.");
        m_bWantRead = true;
        *length = 0;
        return errSSLWouldBlock;
    }
    m_ReadBuffer.take(data, *length);
    m_bWantRead = false;
    detail(nullptr, [&] { return "returning " + std::to_string(*length) + " bytes from read buffer"; });
    return 0;
}

// Out of memory: nothing is taken, and the session fails rather than write
// past the buffer.
OSStatus ZVSecureTransportConnection::writeCiphertext(void const* data, size_t* length)
{
    detail(nullptr, [&] { return "accepted " + std::to_string(*length) + " bytes for processing"; });
    // On success the whole length is taken, so *length stays as given.
    if (m_writeBuffer.append(data, *length) != 0) {
        *length = 0;
        return errSecAllocate;
    }
    return 0;
}
