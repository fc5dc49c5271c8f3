/*
 * Runs a client's logon and logoff over an HTTP connection, one POST at a time. Logon first agrees
 * on a method by sending the offered method mask, then feeds each answer to an authenticator that
 * writes the next request body until that body is empty; logoff sends one discard request. A
 * request leaves only after its answer has prepared it and the connection has reported readiness,
 * which m_sending and m_ready track under m_lock. A 426 answer triggers an OPTIONS upgrade
 * request, after which the interrupted request is resent; failures go to the caller's FatalError.
 */
#include "ZVClientSecurityContext.h"

#include "ZVHttpStatus.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTraceIf.h"

#include <cstring>
#include <string>

namespace {

constexpr char kAgreePath[] = "/ZVSecuritySystem/AgreeOnAuthenticationMethod";
constexpr char kAuthenticatePath[] = "/ZVSecuritySystem/DoAuthentication";
constexpr char kDiscardPath[] = "/ZVSecuritySystem/DiscardCredentials";
constexpr unsigned long kUpgradeRequired = 426;
constexpr unsigned char kUserIdMode = 1;
constexpr unsigned char kPassphraseMode = 2;

} // namespace

ZVClientSecurityContext::ZVClientSecurityContext() : m_body(4096, 16UL * 1024 * 1024) {}

void ZVClientSecurityContext::Initialize(ZVHttpClientConnectionIf* connection)
{
    // Terminating first drops the state of any earlier connection, including the stored
    // credentials.
    Terminate();
    m_connection = connection;
    ZVHttpResponseHandlerIf_StdImpl::Initialize(connection);
}

void ZVClientSecurityContext::Terminate()
{
    ZVSimpleLock guard(m_lock);
    ZVHttpResponseHandlerIf_StdImpl::Terminate();
    m_connection = nullptr;
    m_caller = nullptr;
    m_authenticator.reset();
    m_body.SetLength(0);
    m_userName.clear();
    m_password.clear();
    m_passphrase.clear();
}

void ZVClientSecurityContext::DetermineSupportedProtocols(unsigned long methods)
{
    m_offered = 0;
    // A method is offered only when the caller allows it and its credential is given: with both
    // bits in methods and an empty passphrase, only the user-id method is offered.
    if (!m_userName.empty() && (methods & kUserIdMethod) != 0)
        m_offered |= kUserIdMethod;
    if (!m_passphrase.empty() && (methods & kPassphraseMethod) != 0)
        m_offered |= kPassphraseMethod;
}

long ZVClientSecurityContext::LogonToServer(ZVHttpRequestNotifierIf* caller, wchar_t const* userName,
                                            wchar_t const* password, char const* passphrase, unsigned long methods)
{
    if (m_connection == nullptr)
        return eRC_NotInitialized;
    ZVSimpleLock guard(m_lock);
    m_caller = caller;
    m_userName = userName != nullptr ? userName : L"";
    m_password = password != nullptr ? password : L"";
    m_passphrase = passphrase != nullptr ? passphrase : "";
    m_loggingOff = false;
    DetermineSupportedProtocols(methods);
    m_authenticator.reset();
    m_chosen = 0;
    m_upgradeState = eNoUpgrade;
    m_ready = false;
    // m_sending is set because a request is about to go out; readiness reported before its answer
    // is only recorded.
    m_sending = true;
    // The mask goes out high byte first: an offer of 3 is sent as the bytes 0, 0, 0, 3.
    unsigned char const mask[4] = {static_cast<unsigned char>(m_offered >> 24),
                                   static_cast<unsigned char>(m_offered >> 16),
                                   static_cast<unsigned char>(m_offered >> 8), static_cast<unsigned char>(m_offered)};
    long const code = prepare(kAgreePath, mask, sizeof mask);
    return code != 0 ? code : sendCurrent();
}

long ZVClientSecurityContext::LogoffFromServer(ZVHttpRequestNotifierIf* caller)
{
    if (m_connection == nullptr)
        return eRC_NotInitialized;
    ZVSimpleLock guard(m_lock);
    m_caller = caller;
    m_loggingOff = true;
    m_sending = true;
    m_ready = false;
    m_upgradeState = eNoUpgrade;
    m_authenticator.reset();
    long const code = prepare(kDiscardPath, nullptr, 0);
    return code != 0 ? code : sendCurrent();
}

long ZVClientSecurityContext::prepare(char const* path, void const* body, unsigned long length)
{
    m_method = "POST";
    m_path = path;
    // The body is resized before copying; a zero length skips the copy, so a null body is
    // accepted.
    if (m_body.SetLength(length) != 0)
        return eRC_OutOfMemory;
    if (length != 0)
        std::memcpy(m_body.data(), body, length);
    return 0;
}

long ZVClientSecurityContext::sendCurrent()
{
    return m_connection->SendRequest(m_method.c_str(), m_path.c_str(), false, this, this, m_body.length(),
                                     m_body.data(), false, false);
}

// The current request goes out, or, when nothing is left to send, the
// caller learns that the exchange is complete.
void ZVClientSecurityContext::sendOrFinish()
{
    // Logoff, and an empty body at the end of an authentication, both end the exchange instead of
    // sending.
    if (!m_loggingOff && m_body.length() != 0) {
        if (sendCurrent() != 0)
            FatalError();
    } else if (m_caller != nullptr) {
        m_caller->ReadyForNextRequest();
    }
}

// Called once the answer has set up the next request: it leaves now when
// the engine is ready already, else at its next readiness report.
void ZVClientSecurityContext::afterAnswerPrepared()
{
    if (!m_ready) {
        m_sending = false;
        return;
    }
    m_ready = false;
    sendOrFinish();
}

void ZVClientSecurityContext::ReadyForNextRequest()
{
    ZVSimpleLock guard(m_lock);
    // While an answer is still awaited, readiness is only noted for afterAnswerPrepared to use.
    if (m_sending) {
        m_ready = true;
        return;
    }
    m_ready = false;
    m_sending = true;
    // A deferred upgrade goes first; the prepared request waits in m_body until the upgrade is
    // answered.
    if (m_upgradeState == eUpgradeWanted) {
        m_upgradeState = eUpgradeSent;
        if (RequestProtocolUpgrade() != 0)
            FatalError();
        return;
    }
    sendOrFinish();
}

void ZVClientSecurityContext::FatalError()
{
    if (m_caller != nullptr)
        m_caller->FatalError();
}

long ZVClientSecurityContext::HandleResponse(unsigned long status, void* data, unsigned long length)
{
    ZVSimpleLock guard(m_lock);
    // Only the first 426 starts an upgrade; one arriving during an upgrade fails like any other
    // unsuccessful status.
    if (status == kUpgradeRequired && m_upgradeState == eNoUpgrade) {
        handleUpgradeDemand();
        return 0;
    }
    if (!zvHttpStatusIsSuccess(status)) {
        FatalError();
        return 0;
    }
    // The upgrade changed nothing else, so m_method, m_path and m_body still hold the interrupted
    // request.
    if (m_upgradeState == eUpgradeSent) {
        // TLS is on: the interrupted request goes out again as it was.
        m_upgradeState = eNoUpgrade;
        afterAnswerPrepared();
        return 0;
    }
    if (m_loggingOff) {
        afterAnswerPrepared();
        return 0;
    }
    // No authenticator yet means this is the answer to the agreement request.
    if (m_authenticator == nullptr && handleAgreeAnswer(static_cast<unsigned char const*>(data), length) != 0) {
        FatalError();
        return 0;
    }
    nextAuthenticationStep(data, length);
    return 0;
}

void ZVClientSecurityContext::handleUpgradeDemand()
{
    m_upgradeToken = "TLS/1.0";
    // Before the connection is ready the upgrade is deferred, and clearing m_sending lets
    // ReadyForNextRequest send it.
    if (!m_ready) {
        m_upgradeState = eUpgradeWanted;
        m_sending = false;
        return;
    }
    m_sending = true;
    m_ready = false;
    m_upgradeState = eUpgradeSent;
    if (RequestProtocolUpgrade() != 0)
        FatalError();
}

long ZVClientSecurityContext::handleAgreeAnswer(unsigned char const* data, unsigned long length)
{
    if (length != 4 || data == nullptr)
        return eRC_Fail;
    // The answer is read high byte first, like the offer; zero means the server accepted no
    // method.
    m_chosen = (static_cast<unsigned long>(data[0]) << 24) | (static_cast<unsigned long>(data[1]) << 16) |
               (static_cast<unsigned long>(data[2]) << 8) | data[3];
    if (m_chosen == 0)
        return eRC_Fail;
    // The choice uses the low byte only, and the user-id method is preferred when both bits are
    // set.
    if ((data[3] & kUserIdMethod) != 0)
        m_authenticator =
            std::make_unique<ZVUserIDPasswordAuthenticatorClient>(m_userName.c_str(), nullptr, kUserIdMode);
    else if ((data[3] & kPassphraseMethod) != 0)
        m_authenticator = std::make_unique<ZVUserIDPasswordAuthenticatorClient>(A2Wstring(m_passphrase).c_str(),
                                                                                nullptr, kPassphraseMode);
    else
        return eRC_Fail;
    return 0;
}

// An empty next body means the logon is complete.
void ZVClientSecurityContext::nextAuthenticationStep(void const* data, unsigned long length)
{
    // The authenticator reads the answer and writes the next request body into m_body; on failure
    // the body is emptied so nothing is left to send.
    if (m_authenticator->DoAuthentication(length, data, m_body) != 0) {
        m_body.SetLength(0);
        FatalError();
        return;
    }
    m_method = "POST";
    m_path = kAuthenticatePath;
    afterAnswerPrepared();
}

long ZVClientSecurityContext::RequestProtocolUpgrade()
{
    // step names the call that failed for the trace.
    char const* step = "AddHeaderField(Upgrade)";
    long code = m_connection->AddHeaderField("Upgrade", m_upgradeToken.c_str());
    if (code == 0) {
        step = "AddHeaderField(Connection)";
        code = m_connection->AddHeaderField("Connection", "Upgrade");
    }
    if (code == 0) {
        step = "SendRequest(OPTIONS)";
        // The OPTIONS request has no body and targets "*", the whole server.
        code = m_connection->SendRequest("OPTIONS", "*", false, this, this, 0, nullptr, false, false);
    }
    if (code != 0)
        zvTraceIf(true, eZVSeverityTrace, [&](ZVTrace& record) {
            record << "ZVClientSecurityContext::RequestProtocolUpgrade: " << step << " failed (" << code << ")";
        });
    return code;
}
