/*
 * Keeps one connection to the local daemon and carries each request over it. A request opens the
 * connection only when none is open, through openPlain, then upgrade, then logon, stopping at the
 * first non-zero code. request then builds the call in send and sends it in doRequest. It checks
 * the daemon's RetVal in checkReturnCode and only then lets the caller's reader see the answer. A
 * failure leaves its code in m_ulLastErrorCode, often with a message, and a failed send closes the
 * connection so the next request opens a fresh one.
 */
#include "LocalVOKClient.h"

#include "LocalVOKRequests.h"
#include "ZVLoopbackGuard.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVProtocolKeys.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVSyncProtocolUpgrade.h"
#include "ZVTraceFunction.h"
#include "ZVTransportPolicy.h"
#include "ZVZarvelinOfficePrefs.h"

namespace {
// Connect, switch and logon timeouts; their sum, 40, equals kOpenSeconds.
constexpr unsigned long kConnectTimeout = 10;
constexpr unsigned long kUpgradeTimeout = 15;
constexpr unsigned long kLogonTimeout = 15;
constexpr unsigned long kLogonMethods = 16;
constexpr unsigned long kRequestTimeout = 15;
// The first try plus up to five retries on reopened connections.
constexpr int kMaxTries = 6;
std::wstring wide(char const* text)
{
    return A2Wstring(text);
}
} // namespace

LocalVOKClient::LocalVOKClient(std::string host) : m_host(std::move(host))
{
    // Clears the error fields and reads the workstation name; no connection opens until Connect or
    // the first request.
    resetErrorCode();
    setHostname();
}

LocalVOKClient::~LocalVOKClient()
{
    // Ends the logon before the connection it was made on.
    destroyConnection();
}

void LocalVOKClient::destroyConnection()
{
    ZVTraceFunction tracer(L"LocalVOKClient::destroyConnection", eFuncRetVoid, nullptr, true);
    m_logon.Terminate();
    m_connection.Terminate();
}

void LocalVOKClient::resetErrorCode()
{
    ZVTraceFunction tracer(L"LocalVOKClient:resetErrorCode()", eFuncRetVoid, nullptr, true);
    m_sLastErrorMsg.clear();
    m_ulLastErrorCode = 0;
}

void LocalVOKClient::setHostname()
{
    ZVTraceFunction tracer(L"LocalVOKClient::setHostname", eFuncRetVoid, nullptr, true);
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(m_wsHostname);
    // An empty name is logged as fatal, but nothing throws; zvAssertHostName can look it up again
    // later.
    if (m_wsHostname.empty())
        (tracer << eZVSeverityFatal).log(L"ZVZarvelinOfficePrefs::GetTEBSystemName() failed.");
    (tracer << eZVSeverityInfo).log(L"got hostname = '", m_wsHostname, L"'.");
}

unsigned long LocalVOKClient::zvAssertHostName()
{
    unsigned long result = 0;
    ZVTraceFunction tracer(L"LocalVOKClient::zvAssertHostName", eFuncRetResultCode, &result, true);
    // A name already present returns 0 without another lookup.
    if (!m_wsHostname.empty())
        return result;
    tracer.log(L"m_wsHostname is empty - trying to set.");
    setHostname();
    // Only one more lookup is made; a second empty result gives 16.
    if (m_wsHostname.empty()) {
        tracer.log(L"m_wsHostname is still empty - error.");
        result = 16;
    }
    return result;
}

bool LocalVOKClient::Connect()
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::Connect", eFuncRetBoolAlpha, &result, true);
    // Clears the previous failure first; reconnects from doRequest call open directly and skip
    // this.
    resetErrorCode();
    result = open();
    return result;
}

// Connect's steps without clearing the error: a request that opens the
// connection anew keeps the message of its earlier tries.
bool LocalVOKClient::open()
{
    // Cleared first, so a failure at any step leaves the object marked unconnected.
    m_connected = false;
    unsigned long code = openPlain();
    // Each step runs only when the one before returned 0, so the first non-zero code is the one
    // kept.
    if (code == 0)
        code = upgrade();
    if (code == 0)
        code = logon();
    if (code != 0) {
        m_ulLastErrorCode = code;
        // Tears down whatever half-open state the failed step left.
        closeConnection();
        return false;
    }
    m_connected = true;
    return true;
}

unsigned long LocalVOKClient::openPlain()
{
    zvPipeGuardLocalService(kPort);
    // TLS from the start only when TLS is on and the legacy fallback is off. With the fallback on,
    // the connection starts plain and upgrade switches it.
    bool const tls = zv_use_ssl() && !zv_use_ssl_enable_legacy_fallback();
    unsigned long const code = m_connection.Initialize(m_host.c_str(), kPort, true, tls, kConnectTimeout, false,
                                                       nullptr, nullptr, true, nullptr, 0);
    if (code == 0)
        return code;
    m_sLastErrorMsg = zvTakeLoopbackRefusal();
    // A refusal message turns the code into kUntrustedDaemon, with the reason kept in
    // m_sLastErrorMsg; without one, Initialize's own code stands.
    return m_sLastErrorMsg.empty() ? code : kUntrustedDaemon;
}

// A daemon that ignores or declines the switch leaves a working plain
// connection, which is as good.
unsigned long LocalVOKClient::upgrade()
{
    // Runs only in the TLS-with-fallback case that openPlain left plain; in any other case there
    // is nothing to switch.
    if (!(zv_use_ssl() && zv_use_ssl_enable_legacy_fallback()))
        return 0;
    ZVSyncProtocolUpgrade exchange;
    exchange.Initialize(m_connection.GetConnection(), m_connection.GetSSLStatusIf(), m_connection.GetIOController());
    long const code = exchange.AttemptTLSUpgrade(false, kUpgradeTimeout);
    // The exchange is torn down before its code is returned, success or not.
    exchange.Terminate();
    return static_cast<unsigned long>(code);
}

unsigned long LocalVOKClient::logon()
{
    // Initialized anew on each open, so a reopened connection is logged on again.
    m_logon.Initialize(m_connection.GetConnection(), m_connection.GetIOController());
    return m_logon.LogonToServer(nullptr, nullptr, zvSystemPassPhrase().c_str(), kLogonMethods, kLogonTimeout);
}

void LocalVOKClient::closeConnection()
{
    // After this, request sees m_connected false and connects again before sending.
    m_connected = false;
    m_logon.Terminate();
    m_connection.Terminate();
}

// A retry runs on a new connection that has been switched and logged on
// again: the daemon serves requests only on a logged-on connection.
bool LocalVOKClient::reopen()
{
    closeConnection();
    return open();
}

// The daemon can have acted on the request only when its answer began or
// when the wait ran out with the request in its hands.
bool LocalVOKClient::wasNotExecuted(ZVSyncURLCall const& call, unsigned long long bytesBefore) const
{
    // Example: no new bytes and a connection error gives true, and the request is resent. Any byte
    // received, or a timeout, gives false.
    return m_connection.BytesReceived() == bytesBefore && call.GetIOErrorCode() != eRC_Timeout;
}

bool LocalVOKClient::doRequest(ZVSyncURLCall* call)
{
    ZVTrace tracer(true);
    // A reopen that fails still uses up a try; if it was the last one, open's code stays in
    // m_ulLastErrorCode.
    for (int tries = 1; tries <= kMaxTries; ++tries) {
        if (tries > 1) {
            (tracer << eZVSeverityInfo).log(L"trying request attempt#", tries - 1);
            if (!reopen())
                continue;
        }
        // Counting bytes before the call lets the loop tell whether any of the answer came.
        unsigned long long const before = m_connection.BytesReceived();
        m_ulLastErrorCode = call->DoRequest(kRequestTimeout);
        m_bLastAnswered = m_connection.BytesReceived() != before;
        // Stops on success, or when the daemon may have acted, since resending could repeat the
        // action.
        if (m_ulLastErrorCode == 0 || !wasNotExecuted(*call, before))
            break;
    }
    if (m_ulLastErrorCode == 0) {
        (tracer << eZVSeverityInfo).log(L"request was successful");
        return true;
    }
    (tracer << eZVSeverityInfo).log(L"request has failed with error : ", m_ulLastErrorCode);
    // The connection may still carry the unanswered request: the next
    // request starts on a fresh one.
    closeConnection();
    return false;
}

bool LocalVOKClient::checkReturnCode(ZVParsedParameterListIf const* list)
{
    ZVTrace tracer(true);
    if (list == nullptr) {
        (tracer << eZVSeverityFatal).log(L"pParameters == NULL - exiting.");
        return false;
    }
    unsigned long retVal = 0;
    // A missing RetVal makes Get's own non-zero code the failure code.
    if (int const code = list->Get(L"RetVal", retVal); code != 0) {
        m_ulLastErrorCode = static_cast<unsigned long>(code);
        m_sLastErrorMsg = "Can't get VOK error code. ulErr = " + std::to_string(code) + " paramName = 'RetVal'.";
        (tracer << eZVSeverityFatal).log(wide(m_sLastErrorMsg.c_str()));
        return false;
    }
    if (retVal == 0)
        return true;
    m_ulLastErrorCode = retVal;
    std::wstring message;
    // Without a Message, m_sLastErrorMsg keeps what it held before.
    if (list->Get(L"Message", message) == 0 && !message.empty())
        m_sLastErrorMsg = W2Astring(message);
    (tracer << eZVSeverityFatal)
        .log(L"VOK returned an error. ulVOKErr = ", retVal, L" errMsg = '",
             message.empty() ? std::wstring(L"NULL") : message, L"'.");
    return false;
}

// Returns false, so a caller can end with return fail(...).
bool LocalVOKClient::fail(char const* name, unsigned long code, std::string const& why)
{
    // Zero is replaced so that a failure never reports code 0: fail(name, 0, ...) stores
    // eRC_ParamNameNotFound.
    m_ulLastErrorCode = code != 0 ? code : eRC_ParamNameNotFound;
    m_sLastErrorMsg = std::string(name) + " failed: " + why;
    return false;
}

void LocalVOKClient::traceFailure(char const* name)
{
    ZVTrace tracer(true);
    (tracer << eZVSeverityFatal)
        .log(wide(name), L": Request failed. m_ulLastErrorCode = ", m_ulLastErrorCode, L" m_sLastErrorMsg = '",
             wide(m_sLastErrorMsg.c_str()), L"'.");
}

// Steps shared by every request: connect when needed, build the call,
// send it, and check the daemon's verdict. read sees only an accepted
// answer.
bool LocalVOKClient::request(char const* name, char const* path, Writer const& write, Reader const& read)
{
    // Reset before anything else, so a request that fails before sending reports no answer.
    m_bLastAnswered = false;
    // Connect clears the previous error, so only a request that has to connect starts with clean
    // error fields.
    if (!m_connected && !Connect())
        return false;
    ZVSyncURLCall call;
    if (!send(name, path, write, call))
        return false;
    ZVParsedParameterListIf const* const response = call.GetResponse(false);
    if (response == nullptr)
        return fail(name, eRC_ParamNameNotFound, "the answer holds no 'Response' list.");
    // checkReturnCode records the daemon's code and message itself.
    if (!checkReturnCode(response))
        return false;
    // Output values are written only here, after RetVal was 0; a failed request leaves them as
    // they were.
    read(*response);
    return true;
}

bool LocalVOKClient::send(char const* name, char const* path, Writer const& write, ZVSyncURLCall& call)
{
    // The build steps run in order, each only after the one before returned 0; a non-zero code
    // from the writer stops the build before EndRequest.
    unsigned long code = call.Initialize(m_connection.GetConnection(), m_connection.GetIOController());
    if (code == 0)
        code = call.StartRequest(path, false);
    if (code == 0)
        code = static_cast<unsigned long>(write(call));
    if (code == 0)
        code = call.EndRequest();
    // Nothing is sent when the build fails.
    if (code != 0)
        return fail(name, code, "the request could not be built.");
    return doRequest(&call);
}
