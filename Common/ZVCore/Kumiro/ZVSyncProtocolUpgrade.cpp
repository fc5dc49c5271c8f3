/*
 * Runs an in-band switch to TLS over an HTTP client connection and lets a caller wait for it from
 * its own thread. The context sends a plain "OPTIONS *" probe and looks for "TLS/1.0" in the
 * answer's Upgrade header. If the server offers it, the context sends the same request again with
 * Upgrade and Connection fields, then asks the TLS status whether TLS is now on. Two pieces of
 * state decide when that second request may be sent and when the outer notifier hears
 * ReadyForNextRequest: m_state, and m_readyForNextRequest, which records the connection's own
 * readiness report. That report can arrive before or after the answer. ZVSyncProtocolUpgrade acts
 * as that outer notifier: it records done and failed flags, pumps the controller's pending I/O
 * once, then reads the flags.
 */
#include "ZVSyncProtocolUpgrade.h"

#include "ZVHttpStatus.h"
#include "ZVTraceIf.h"

#include <string>

namespace {

void note(ZVSeverity severity, std::string const& text)
{
    zvTraceIf(true, severity, [&](ZVTrace& record) { record << text.c_str(); });
}

void warn(std::string const& text)
{
    note(eZVSeverityWarning, text);
}

void trace(std::string const& text)
{
    note(eZVSeverityTrace, text);
}

} // namespace

void ZVProtocolUpgradeClientContext::Initialize(ZVHttpClientConnectionIf* connection, ZVSSLStatusIf* tlsStatus)
{
    // Terminating first makes a repeated Initialize start from ST_Idle with cleared flags, and
    // drops any notifier left from an earlier exchange.
    Terminate();
    m_connection = connection;
    m_tlsStatus = tlsStatus;
    ZVHttpResponseHandlerIf_StdImpl::Initialize(connection);
}

void ZVProtocolUpgradeClientContext::Terminate()
{
    ZVHttpResponseHandlerIf_StdImpl::Terminate();
    m_state = ST_Idle;
    m_readyForNextRequest = false;
    m_tlsRequired = false;
    m_requestNotifier = nullptr;
    m_connection = nullptr;
    m_tlsStatus = nullptr;
}

long ZVProtocolUpgradeClientContext::RequestTLSUpgrade(ZVHttpRequestNotifierIf* outer, bool tlsRequired)
{
    m_requestNotifier = outer;
    m_tlsRequired = tlsRequired;
    // The state is set before the send, so the probe's answer reaches HandleResponse as
    // ST_FirstRequestSent and goes to handleProbeAnswer.
    m_state = ST_FirstRequestSent;
    // Readiness from an earlier exchange must not count: only the connection's ReadyForNextRequest
    // after this send may set it again.
    m_readyForNextRequest = false;
    long const code = sendProbe();
    trace("ZVProtocolUpgradeClientContext::RequestTLSUpgrade returns " + std::to_string(code));
    return code;
}

long ZVProtocolUpgradeClientContext::sendProbe()
{
    // Without a connection nothing is sent and 7 is returned.
    if (m_connection == nullptr)
        return 7;
    // This object is both the answer's handler and the request's notifier; the request has no
    // body.
    long const code = m_connection->SendRequest("OPTIONS", "*", false, this, this, 0, nullptr, false, false);
    if (code != 0)
        trace("SendRequest failed with error " + std::to_string(code));
    return code;
}

long ZVProtocolUpgradeClientContext::sendUpgradeRequest()
{
    // The state changes before the fields are added, so the answer to this request goes to
    // handleFinalAnswer.
    m_state = ST_SecondRequestSent;
    m_readyForNextRequest = false;
    // The fields are added in order; the first nonzero code skips the later steps and is returned.
    long code = m_connection->AddHeaderField("Upgrade", "TLS/1.0");
    if (code == 0)
        code = m_connection->AddHeaderField("Connection", "Upgrade");
    if (code == 0)
        code = m_connection->SendRequest("OPTIONS", "*", false, this, this, 0, nullptr, false, false);
    if (code != 0)
        trace("SendRequest failed with error " + std::to_string(code));
    return code;
}

void ZVProtocolUpgradeClientContext::finish()
{
    // The state returns to idle in either case, but the outer notifier hears readiness only once
    // the connection has reported it; otherwise ReadyForNextRequest in ST_Idle calls finish again
    // later.
    m_state = ST_Idle;
    if (!m_readyForNextRequest)
        return;
    trace("Calling m_pRequestNotifier->ReadyForNextRequest()");
    m_requestNotifier->ReadyForNextRequest();
}

long ZVProtocolUpgradeClientContext::HandleResponse(unsigned long status, void* /*data*/, unsigned long /*length*/)
{
    ZVSimpleLock guard(m_lock);
    // Any non-success status ends the exchange as fatal, whatever the state; 0 is still returned
    // to the connection.
    if (!zvHttpStatusIsSuccess(status)) {
        warn("Got HTTP response code " + std::to_string(status) + ", reporting fatal error.");
        FatalError();
        return 0;
    }
    if (m_state == ST_SecondRequestSent) {
        handleFinalAnswer();
        return 0;
    }
    if (m_state == ST_FirstRequestSent) {
        char const* upgrade = m_connection->GetHeaderField("Upgrade");
        // This is a substring search, so an Upgrade value such as "TLS/1.0, HTTP/1.1" counts as an
        // offer; a missing field counts as no offer.
        return handleProbeAnswer(upgrade != nullptr && std::string(upgrade).find("TLS/1.0") != std::string::npos);
    }
    // An answer in ST_Idle or ST_SecondRequestNeeded matches no request this context sent.
    warn("Unexpected state " + std::to_string(m_state));
    FatalError();
    return 0;
}

void ZVProtocolUpgradeClientContext::handleFinalAnswer()
{
    // If TLS is off and not required, the exchange still finishes normally. When it is required,
    // FatalError is reported and finish is skipped, so the state stays ST_SecondRequestSent.
    if (!m_tlsStatus->SSLIsEnabled()) {
        trace("TLS upgrade request was ignored by server.");
        if (m_tlsRequired) {
            warn("TLS required flag is set, reporting fatal error.");
            FatalError();
            return;
        }
    }
    trace("Setting m_state = ST_Idle");
    finish();
}

long ZVProtocolUpgradeClientContext::handleProbeAnswer(bool offered)
{
    if (!offered) {
        trace("TLS upgrade is not supported by the server.");
        if (m_tlsRequired) {
            warn("TLS required flag is set, reporting fatal error.");
            FatalError();
        } else {
            finish();
        }
        return 0;
    }
    // The connection has not yet reported readiness, so the second request waits until
    // ReadyForNextRequest sends it.
    if (!m_readyForNextRequest) {
        trace("Setting m_state = ST_SecondRequestNeeded");
        m_state = ST_SecondRequestNeeded;
        return 0;
    }
    trace("Calling m_pRequestNotifier->SendRequest()");
    // Readiness was already reported, so the upgrade request is sent now and its send code becomes
    // HandleResponse's result.
    return sendUpgradeRequest();
}

void ZVProtocolUpgradeClientContext::ReadyForNextRequest()
{
    ZVSimpleLock guard(m_lock);
    // Idle means the last answer is handled, so readiness passes straight through finish to the
    // outer notifier. ST_SecondRequestNeeded sends the deferred upgrade request. Any other state
    // has a request in flight, so the flag is kept for when its answer is handled.
    if (m_state == ST_Idle) {
        m_readyForNextRequest = true;
        finish();
    } else if (m_state == ST_SecondRequestNeeded) {
        trace("Calling m_pConnection->SendRequest()");
        if (sendUpgradeRequest() != 0)
            FatalError();
    } else {
        trace("Setting m_bReadyForNextRequest = true");
        m_readyForNextRequest = true;
    }
}

void ZVProtocolUpgradeClientContext::FatalError()
{
    // After Terminate the notifier is null, so a late failure reaches no one.
    if (m_requestNotifier != nullptr)
        m_requestNotifier->FatalError();
}

void ZVSyncProtocolUpgrade::Initialize(ZVHttpClientConnectionIf* connection, ZVSSLStatusIf* tlsStatus,
                                       ZVSyncIOControllerIf* controller)
{
    m_done = false;
    m_failed = false;
    m_controller = controller;
    m_context.Initialize(connection, tlsStatus);
}

void ZVSyncProtocolUpgrade::Terminate()
{
    m_done = false;
    m_failed = false;
    m_controller = nullptr;
    m_context.Terminate();
}

// Worked cases: a failed probe send returns the connection's code. A 404 answer calls FatalError,
// sets m_failed, and returns 1. An answer without an offer, with TLS not required, followed by
// readiness, gives 0.
long ZVSyncProtocolUpgrade::AttemptTLSUpgrade(bool tlsRequired, unsigned long timeoutSeconds)
{
    m_done = false;
    m_failed = false;
    long const code = m_context.RequestTLSUpgrade(this, tlsRequired);
    if (code != 0)
        return code;
    // The send may already have reported failure, and without a controller nothing can be pumped.
    if (m_failed || m_controller == nullptr)
        return 1;
    // The pump's own result is ignored; only the two flags set by the context decide the outcome.
    m_controller->DoPendingIO(timeoutSeconds);
    return m_done && !m_failed ? 0 : 1;
}
