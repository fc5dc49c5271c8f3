// The relay request: one HTTP POST to the shared-engine service per
// request, over a stream pair of its own.
#include "ZVProtocol_VOK_Job.h"

#include "ZVCF_Util.h"
#include "ZVProtocol_Transport.h"
#include "ZVServiceExchange.h"
#include "ZVTransLog.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <cstring>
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

void setHeader(CFHTTPMessageRef request, CFStringRef name, CFStringRef value)
{
    CFHTTPMessageSetHeaderFieldValue(request, name, value);
}

void setToken(CFHTTPMessageRef request, std::string const& token)
{
    zvCFRef const text(zvCFAssume, CFStringCreateWithCString(nullptr, token.c_str(), kCFStringEncodingASCII));
    setHeader(request, CFSTR("ZVAuthInfo"), text.get());
}

// Lends a body to a kept request for one request: it may be the caller's
// buffer, which must not stay referenced after the call.
class ZVLentBody
{
public:
    ZVLentBody(CFHTTPMessageRef request, CFDataRef body) : m_request(request)
    {
        std::string const decimal = std::to_string(CFDataGetLength(body));
        zvCFRef const length(zvCFAssume, CFStringCreateWithCString(nullptr, decimal.c_str(), kCFStringEncodingASCII));
        setHeader(request, CFSTR("Content-Length"), length.get());
        CFHTTPMessageSetBody(request, body);
    }
    ~ZVLentBody() { CFHTTPMessageSetBody(m_request, nullptr); }
    ZVLentBody(ZVLentBody const&) = delete;
    ZVLentBody& operator=(ZVLentBody const&) = delete;

private:
    CFHTTPMessageRef const m_request;
};

} // namespace

unsigned ZVProtocol_VOK_Job::ProcessRequest(CFStringRef path, CFDataRef body, CFDictionaryRef& answer,
                                            unsigned vokJobId)
{
    CFHTTPMessageRef const request = PreparedRequest(path, vokJobId);
    if (request == nullptr)
        return kVOKJob_MakeBodyFailed;
    ZVLentBody const lent(request, body);
    unsigned failure = 0;
    ZVUnauthorizedResend exchange;
    bool const answered = exchange.Run([&](CFHTTPMessageRef received) {
        RefreshToken();
        failure = Exchange(request, received);
        return failure == 0;
    });
    if (!answered)
        return failure;
    // The relay answered for itself: the server never saw the request.
    m_answerLost = false;
    if (CFHTTPMessageGetResponseStatusCode(exchange.Answer()) != kStatusOK)
        return 0;
    zvCFRef const answerBody(zvCFAssume, CFHTTPMessageCopyBody(exchange.Answer()));
    if (!answerBody) {
        zvTransLogPrintf("Can't get response body.");
        m_answerLost = true;
        return kVOKJob_NoAnswerBody;
    }
    ProcessResponse(answerBody.get(), answer);
    m_answerLost = answer == nullptr;
    return 0;
}

// What is the same for every request of a path and job (every buffer of a
// job) is made once.
CFHTTPMessageRef ZVProtocol_VOK_Job::PreparedRequest(CFStringRef path, unsigned vokJobId)
{
    bool const kept = m_request && m_requestJobId == vokJobId && CFEqual(m_requestPath.get(), path);
    if (!kept) {
        m_requestToken = ZVProtocol_Transport::GetAuthorizationString();
        m_request = zvCFRef(zvCFAssume, MakeRequest(path, vokJobId));
        m_requestPath = zvCFRef(zvCFRetain, path);
        m_requestJobId = vokJobId;
    }
    return m_request.get();
}

// The fields in the order they go out; Content-Length comes last, with
// the body.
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

// Asked for at every attempt, so that a corrected clock offset counts; the
// field changes only when the token does, once a second.
void ZVProtocol_VOK_Job::RefreshToken()
{
    std::string token = ZVProtocol_Transport::GetAuthorizationString();
    if (token == m_requestToken)
        return;
    m_requestToken = std::move(token);
    setToken(m_request.get(), m_requestToken);
}

// One request on a new connection; the answer is read whole.
unsigned ZVProtocol_VOK_Job::Exchange(CFHTTPMessageRef request, CFHTTPMessageRef response)
{
    m_answerLost = false;
    if (!Connect(m_relayHost.get(), m_ports.relayPort))
        return kVOKJob_RelayConnectFailed;
    ZVExchangeOutcome const sent = zvWriteRequest(m_writeStream.get(), request);
    if (sent.kind != ZVExchangeOutcome::Done) {
        zvTransLogPrintf("Send Error (domain = %ld, error = %d) - sent %ld of %ld",
                         static_cast<long>(sent.error.domain), static_cast<int>(sent.error.error),
                         static_cast<long>(sent.transferred), static_cast<long>(sent.total));
        return resultOf(sent);
    }
    // From here on the relay may have passed the request on.
    m_answerLost = true;
    ZVExchangeOutcome const read = zvReadAnswer(m_readStream.get(), response);
    if (read.kind != ZVExchangeOutcome::Done) {
        zvTransLogPrintf("Read Error (domain = %ld, error = %d - '%s') - sent %ld of %ld",
                         static_cast<long>(read.error.domain), static_cast<int>(read.error.error),
                         read.error.domain == kCFStreamErrorDomainPOSIX ? std::strerror(read.error.error) : "",
                         static_cast<long>(sent.total), static_cast<long>(sent.total));
        return resultOf(read);
    }
    return 0;
}

void ZVProtocol_VOK_Job::ProcessResponse(CFDataRef body, CFDictionaryRef& answer)
{
    zvCFRef const parsed(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(body));
    answer = ZVCF_Util::getDictionary(parsed.get(), CFSTR("Response"), true);
}
