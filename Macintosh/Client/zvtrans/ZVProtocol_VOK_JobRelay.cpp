// The relay request: one HTTP POST to the shared-engine service per
// request, over a stream pair of its own.
#include "ZVProtocol_VOK_Job.h"

#include "ZVIODeadline.h"
#include "ZVLoopbackGuard.h"
#include "ZVProtocol_Transport.h"
#include "ZVServiceExchange.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr CFIndex kStatusOK = 200;

// The stream's error code as a result; never 0.
unsigned resultOf(ZVExchangeOutcome const& outcome)
{
    return outcome.kind == ZVExchangeOutcome::StreamFailed && outcome.error.error != 0
               ? static_cast<unsigned>(outcome.error.error)
               : kVOKJob_BadAnswer;
}

bool timedOut(ZVExchangeOutcome const& outcome)
{
    return outcome.kind == ZVExchangeOutcome::StreamFailed && outcome.error.domain == kCFStreamErrorDomainPOSIX &&
           outcome.error.error == ETIMEDOUT;
}

void setHeader(CFHTTPMessageRef request, CFStringRef name, CFStringRef value)
{
    CFHTTPMessageSetHeaderFieldValue(request, name, value);
}

void setToken(CFHTTPMessageRef request, std::string const& token)
{
    zvCFRef const text(zvCFAssume, CFStringCreateWithCString(nullptr, token.c_str(), kCFStringEncodingASCII));
    setHeader(request, CFSTR("ZVAuthInfo"), text.get());
}

// Into the head's spare room: no allocation once the head has had a length.
void appendDecimal(std::string& text, std::size_t value)
{
    char digits[20];
    auto const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    text.append(digits, end);
}

} // namespace

unsigned ZVProtocol_VOK_Job::ProcessRequest(CFStringRef path, std::string_view body, ZVTransVOKJobAnswer& answer,
                                            unsigned vokJobId)
{
    m_answeredByRelay = false;
    if (!PrepareHead(path, vokJobId))
        return kVOKJob_MakeBodyFailed;
    unsigned failure = 0;
    ZVUnauthorizedResend exchange;
    bool const answered = exchange.Run([&](CFHTTPMessageRef received) {
        RefreshToken();
        SetHeadLength(body.size());
        failure = Exchange(body, received);
        return failure == 0;
    });
    if (!answered)
        return failure;
    if (exchange.ClockTooFar()) {
        m_refusal = ZVProtocol_Transport::ClockOffsetRefusal("The relay");
        zvErrorLog().LogPrintf("%s", m_refusal.c_str());
        m_answerLost = false;
        return kVOKJob_RelayClockTooFar;
    }
    // The relay answered for itself: the server never saw the request.
    m_answerLost = false;
    m_answeredByRelay = CFHTTPMessageGetResponseStatusCode(exchange.Answer()) != kStatusOK;
    if (m_answeredByRelay)
        return 0;
    zvCFRef const answerBody(zvCFAssume, CFHTTPMessageCopyBody(exchange.Answer()));
    if (!answerBody) {
        zvErrorLog().LogPrintf("Can't get response body.");
        m_answerLost = true;
        return kVOKJob_NoAnswerBody;
    }
    answer = ZVTransVOKJobAnswer::Read(answerBody.get());
    m_answerLost = !answer.Present();
    return 0;
}

// What is the same for every request of a path and job (every buffer of a
// job) is made and serialised once.
bool ZVProtocol_VOK_Job::PrepareHead(CFStringRef path, unsigned vokJobId)
{
    bool const kept = m_request && m_requestJobId == vokJobId && CFEqual(m_requestPath.get(), path);
    if (kept)
        return true;
    m_requestToken = ZVProtocol_Transport::GetAuthorizationString();
    m_request = zvCFRef(zvCFAssume, MakeRequest(path, vokJobId));
    m_requestPath = zvCFRef(zvCFRetain, path);
    m_requestJobId = vokJobId;
    return SerialiseHead();
}

// The fields in the order they go out; Content-Length comes last, in the
// serialised head.
CFHTTPMessageRef ZVProtocol_VOK_Job::MakeRequest(CFStringRef path, unsigned vokJobId) const
{
    CFHTTPMessageRef const request =
        CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), m_relayURL.get(), kCFHTTPVersion1_1);
    if (request == nullptr)
        return nullptr;
    zvCFRef const target(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%@:%d%@"), m_server.get(),
                                                              m_ports.serverPort, path));
    setHeader(request, CFSTR("ZV-Target-Url"), target.get());
    setHeader(request, CFSTR("Content-Type"), CFSTR("text/xml"));
    setToken(request, m_requestToken);
    if (vokJobId != 0) {
        zvCFRef const jobId(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%x"), vokJobId));
        setHeader(request, CFSTR("VOKJobId"), jobId.get());
    }
    return request;
}

// The message serialises its fields and the empty line; the empty line
// makes way for Content-Length.
bool ZVProtocol_VOK_Job::SerialiseHead()
{
    zvCFRef const head(zvCFAssume, zvCFHTTPMessageCopySerializedHeader(m_request.get()));
    auto const bytes = reinterpret_cast<char const*>(CFDataGetBytePtr(head.get()));
    std::string_view const text(bytes != nullptr ? bytes : "", static_cast<std::size_t>(CFDataGetLength(head.get())));
    if (!text.ends_with("\r\n\r\n")) {
        m_request.reset();
        return false;
    }
    m_head.assign(text.substr(0, text.size() - 2)).append("Content-Length: ");
    m_headFixed = m_head.size();
    return true;
}

void ZVProtocol_VOK_Job::SetHeadLength(std::size_t length)
{
    m_head.resize(m_headFixed);
    appendDecimal(m_head, length);
    m_head.append("\r\n\r\n");
}

// Asked for at every attempt, so that a corrected clock offset counts; the
// head changes only when the token does, once a second.
void ZVProtocol_VOK_Job::RefreshToken()
{
    std::string token = ZVProtocol_Transport::GetAuthorizationString();
    if (token == m_requestToken)
        return;
    m_requestToken = std::move(token);
    setToken(m_request.get(), m_requestToken);
    SerialiseHead();
}

// One request on a new connection; the answer is read whole.
unsigned ZVProtocol_VOK_Job::Exchange(std::string_view body, CFHTTPMessageRef response)
{
    m_answerLost = false;
    if (!Connect(m_relayHost.get(), m_ports.relayPort)) {
        m_refusal = zvTakeLoopbackRefusal();
        return m_refusal.empty() ? kVOKJob_RelayConnectFailed : kVOKJob_RelayNotTrusted;
    }
    ZVExchangeOutcome const sent = zvWriteHeadAndBody(m_writeStream.get(), m_head, body, m_ports.sendStallLimit);
    if (timedOut(sent)) {
        zvErrorLog().LogPrintf("The relay took no byte of the request for %lld s - sent %ld of %ld",
                               static_cast<long long>(m_ports.sendStallLimit.count()),
                               static_cast<long>(sent.transferred), static_cast<long>(sent.total));
        return kVOKJob_SendStalled;
    }
    if (sent.kind != ZVExchangeOutcome::Done) {
        zvErrorLog().LogPrintf("Send Error (domain = %ld, error = %d) - sent %ld of %ld",
                               static_cast<long>(sent.error.domain), static_cast<int>(sent.error.error),
                               static_cast<long>(sent.transferred), static_cast<long>(sent.total));
        return resultOf(sent);
    }
    // From here on the relay may have passed the request on.
    m_answerLost = true;
    ZVIODeadlineScope const deadline(m_ports.answerLimit);
    ZVExchangeOutcome const read = zvReadAnswer(m_readStream.get(), response);
    if (timedOut(read)) {
        zvErrorLog().LogPrintf("The relay did not answer within %lld s of the request's last byte.",
                               static_cast<long long>(m_ports.answerLimit.count()));
        return kVOKJob_AnswerTimedOut;
    }
    if (read.kind != ZVExchangeOutcome::Done) {
        zvErrorLog().LogPrintf("Read Error (domain = %ld, error = %d - '%s') - sent %ld of %ld",
                               static_cast<long>(read.error.domain), static_cast<int>(read.error.error),
                               read.error.domain == kCFStreamErrorDomainPOSIX ? std::strerror(read.error.error) : "",
                               static_cast<long>(sent.total), static_cast<long>(sent.total));
        return resultOf(read);
    }
    return 0;
}
