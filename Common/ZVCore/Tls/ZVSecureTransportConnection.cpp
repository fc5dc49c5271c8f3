#include "ZVSecureTransportConnection.h"

#include "CFString.h"
#include "Internal/ZVTlsTrace.h"
#include "ZVTraceFunction.h"

#include <climits>
#include <functional>
#include <type_traits>

namespace {
constexpr unsigned long kBufferInitialSize = 4096;
constexpr unsigned long kBufferGrowthStep = 0x1000000;

std::wstring wide(char const* text)
{
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring errorText(OSStatus status)
{
    char text[1024] = "";
    CFStringRef message = SecCopyErrorMessageString(status, nullptr);
    if (message == nullptr || !CFStringGetCString(message, text, sizeof text, kCFStringEncodingUTF8))
        text[0] = '\0';
    CFRelease(message);
    return wide(text);
}

ZVSecureTransportConnection* sessionOf(SSLConnectionRef connection)
{
    return const_cast<ZVSecureTransportConnection*>(static_cast<ZVSecureTransportConnection const*>(connection));
}

int clamp(unsigned long count)
{
    return count > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}
} // namespace

ZVSecureTransportConnection::ZVSecureTransportConnection()
    : m_ReadBuffer(kBufferInitialSize, kBufferGrowthStep), m_writeBuffer(kBufferInitialSize, kBufferGrowthStep)
{
}

ZVSecureTransportConnection::~ZVSecureTransportConnection()
{
    Terminate();
}

void ZVSecureTransportConnection::Terminate()
{
    if (m_context != nullptr)
        SSLDisposeContext(m_context);
    m_context = nullptr;
    m_bWantRead = false;
    m_shuttingDown = false;
    m_ReadBuffer.clear();
    m_writeBuffer.clear();
}

int ZVSecureTransportConnection::InitializeAsClient(char const* peerName, bool disableCertVerify)
{
    int result = 1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::InitializeAsClient", eFuncRetInt, &result, m_verbose);
    m_ensurePrivateKeyIsAccessible = nullptr;
    m_privateKeyArgument = nullptr;
    result = initialize(false, peerName == nullptr ? std::string() : std::string(peerName), disableCertVerify, nullptr);
    return result;
}

int ZVSecureTransportConnection::InitializeAsServer(CFArrayRef certificates,
                                                    bool (*ensurePrivateKeyIsAccessible)(void*), void* argument)
{
    int result = 1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::InitializeAsServer", eFuncRetInt, &result, m_verbose);
    m_ensurePrivateKeyIsAccessible = ensurePrivateKeyIsAccessible;
    m_privateKeyArgument = argument;
    result = initialize(true, std::string(), false, certificates);
    return result;
}

// Every setting is checked: a session whose checks may be off must never
// run.
int ZVSecureTransportConnection::initialize(bool server, std::string const& peerName, bool disableCertVerify,
                                            CFArrayRef certificates)
{
    Terminate();
    if (OSStatus const status = SSLNewContext(server, &m_context); status != 0) {
        m_context = nullptr;
        HandleResult(status, "SSLNewContext");
        return 1;
    }
    char const* failedCall = nullptr;
    OSStatus const status = configure(server, peerName, disableCertVerify, certificates, failedCall);
    if ((status != 0 && HandleResult(status, failedCall) < 0) || ContinueInitIfNecessary() < 0) {
        Terminate();
        return 1;
    }
    return 0;
}

// The first setting that fails names its call in failedCall.
OSStatus ZVSecureTransportConnection::configure(bool server, std::string const& peerName, bool disableCertVerify,
                                                CFArrayRef certificates, char const*& failedCall)
{
    struct Setting
    {
        bool wanted;
        char const* name;
        std::function<OSStatus()> apply;
    };
    Setting const settings[] = {
        {server, "SSLSetCertificate", [&] { return SSLSetCertificate(m_context, certificates); }},
        {!peerName.empty(), "SSLSetPeerDomainName",
         [&] { return SSLSetPeerDomainName(m_context, peerName.c_str(), peerName.size()); }},
        {disableCertVerify, "SSLSetEnableCertVerify", [&] { return SSLSetEnableCertVerify(m_context, false); }},
        {true, "SSLSetProtocolVersionEnabled",
         [&] { return SSLSetProtocolVersionEnabled(m_context, kSSLProtocol2, false); }},
        {true, "SSLSetProtocolVersionEnabled",
         [&] { return SSLSetProtocolVersionEnabled(m_context, kSSLProtocol3, false); }},
        {true, "SSLSetConnection", [&] { return SSLSetConnection(m_context, this); }},
        {true, "SSLSetIOFuncs", [&] { return SSLSetIOFuncs(m_context, zvSSLReadFunc, zvSSLWriteFunc); }},
    };
    for (Setting const& setting : settings) {
        OSStatus const status = setting.wanted ? setting.apply() : 0;
        if (status != 0) {
            failedCall = setting.name;
            return status;
        }
    }
    return 0;
}

int ZVSecureTransportConnection::HandleResult(OSStatus status, char const* callName)
{
    if (status == errSSLWouldBlock) {
        zvTlsTraceLine(m_verbose, [&] {
            return L"[ZVSecureTransportConnection::HandleResult] " + wide(callName) + L" returned errSSLWouldBlock";
        });
        return 0;
    }
    if (status != 0) {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"[ZVSecureTransportConnection::HandleResult] " << wide(callName) << L" returned error status "
                   << status << L" (" << errorText(status) << L")";
        });
        return -1;
    }
    zvTlsTraceLine(m_verbose,
                   [&] { return L"[ZVSecureTransportConnection::HandleResult] " + wide(callName) + L" succeeded"; });
    return 1;
}

bool ZVSecureTransportConnection::privateKeyIsAccessible()
{
    if (m_ensurePrivateKeyIsAccessible == nullptr || m_ensurePrivateKeyIsAccessible(m_privateKeyArgument))
        return true;
    zvTlsTraceLine(true, L"EnsurePrivateKeyIsAccessible returned failure.");
    return false;
}

int ZVSecureTransportConnection::ContinueInitIfNecessary()
{
    SSLSessionState state = kSSLIdle;
    if (OSStatus const status = SSLGetSessionState(m_context, &state); status != 0)
        return HandleResult(status, "SSLGetSessionState");
    zvTlsTraceLine(m_verbose, [&] { return L"state: " + std::to_wstring(state); });
    if (state == kSSLConnected)
        return 1;
    if (state == kSSLClosed || state == kSSLAborted)
        return -1;
    if (!privateKeyIsAccessible())
        return -1;
    return HandleResult(SSLHandshake(m_context), "SSLHandshake");
}

int ZVSecureTransportConnection::read_plaintext(void* buffer, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::read_plaintext", eFuncRetInt, &result, m_verbose);
    result = ContinueInitIfNecessary();
    if (result <= 0)
        return result;
    size_t processed = 0;
    result = HandleResult(SSLRead(m_context, buffer, size < 0 ? 0 : static_cast<size_t>(size), &processed), "SSLRead");
    result = result < 0 ? -1 : static_cast<int>(processed);
    return result;
}

int ZVSecureTransportConnection::write_plaintext(void const* data, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::write_plaintext", eFuncRetInt, &result, m_verbose);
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
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::inject_ciphertext", eFuncRetInt, &result, m_verbose);
    unsigned long const count = size < 0 ? 0 : static_cast<unsigned long>(size);
    if (int const error = m_ReadBuffer.append(data, count); error != 0) {
        zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
            record << L"m_ReadBuffer.SetLength(" << m_ReadBuffer.size() + count << L") failed. err = " << error;
        });
        return result;
    }
    m_bWantRead = false;
    result = ContinueInitIfNecessary() < 0 ? -1 : static_cast<int>(count);
    return result;
}

int ZVSecureTransportConnection::extract_ciphertext(void* buffer, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::extract_ciphertext", eFuncRetInt, &result, m_verbose);
    result = clamp(m_writeBuffer.take(buffer, size < 0 ? 0 : static_cast<unsigned long>(size)));
    return result;
}

int ZVSecureTransportConnection::extract_buffered_data(void* buffer, int size)
{
    int result = 0;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::extract_buffered_data", eFuncRetInt, &result, m_verbose);
    result = clamp(m_ReadBuffer.take(buffer, size < 0 ? 0 : static_cast<unsigned long>(size)));
    return result;
}

int ZVSecureTransportConnection::request_renegotiate()
{
    int result = -1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::request_renegotiate", eFuncRetInt, &result, m_verbose);
    if (privateKeyIsAccessible())
        result = HandleResult(SSLHandshake(m_context), "SSLHandshake (renegotiate)") < 0 ? -1 : 0;
    return result;
}

int ZVSecureTransportConnection::shutdown(bool)
{
    int result = -1;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::shutdown", eFuncRetInt, &result, m_verbose);
    if (HandleResult(SSLClose(m_context), "SSLClose") < 0)
        return result;
    m_shuttingDown = true;
    result = 0;
    return result;
}

bool ZVSecureTransportConnection::shutdown_is_complete()
{
    bool result = true;
    ZVTraceFunction tracer(L"ZVSecureTransportConnection::shutdown_is_complete", eFuncRetBoolAlpha, &result, m_verbose);
    SSLSessionState state = kSSLIdle;
    if (OSStatus const status = SSLGetSessionState(m_context, &state); status != 0) {
        HandleResult(status, "SSLGetSessionState");
        return result;
    }
    result = state == kSSLClosed || state == kSSLAborted;
    if (result)
        m_shuttingDown = false;
    return result;
}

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
    zvTlsTraceLine(m_verbose, [&] {
        return L"asked to read " + std::to_wstring(*length) + L" bytes. nBytesAvailable = " +
               std::to_wstring(available);
    });
    if (available < *length) {
        zvTlsTraceLine(m_verbose, L"setting m_bWantRead and returning errSSLWouldBlock.");
        m_bWantRead = true;
        *length = 0;
        return errSSLWouldBlock;
    }
    m_ReadBuffer.take(data, *length);
    m_bWantRead = false;
    zvTlsTraceLine(m_verbose, [&] { return L"returning " + std::to_wstring(*length) + L" bytes from read buffer"; });
    return 0;
}

// Out of memory: nothing is taken, and the session fails rather than write
// past the buffer.
OSStatus ZVSecureTransportConnection::writeCiphertext(void const* data, size_t* length)
{
    zvTlsTraceLine(m_verbose, [&] { return L"accepted " + std::to_wstring(*length) + L" bytes for processing"; });
    if (m_writeBuffer.append(data, *length) != 0) {
        *length = 0;
        return errSecAllocate;
    }
    return 0;
}
