// The relay request: one HTTP POST to the shared-engine service per
// request, over a stream pair of its own.
#include "ZVProtocol_VOK_Job.h"

#include "ZVCF_Util.h"
#include "ZVProtocol_Transport.h"
#include "ZVServiceExchange.h"
#include "ZVTransLog.h"
#include "ZVXML_Parser.h"
#include "zvCCFAutoRef.h"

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

CFStringRef text(zvCCFAutoRef const& holder)
{
    return static_cast<CFStringRef>(holder.zvGet());
}

void setHeader(CFHTTPMessageRef request, CFStringRef name, CFStringRef value)
{
    CFHTTPMessageSetHeaderFieldValue(request, name, value);
}

} // namespace

unsigned ZVProtocol_VOK_Job::ProcessRequest(CFStringRef path, CFDataRef body, CFDictionaryRef& answer,
                                            unsigned vokJobId)
{
    unsigned failure = 0;
    ZVUnauthorizedResend exchange;
    bool const answered = exchange.Run([&](CFHTTPMessageRef received) {
        zvCCFAutoRef const request(MakeRequest(path, body, vokJobId));
        failure = request.zvGet() == nullptr
            ? kVOKJob_MakeBodyFailed
            : Exchange(static_cast<CFHTTPMessageRef>(const_cast<void*>(request.zvGet())), received);
        return failure == 0;
    });
    if (!answered)
        return failure;
    // The relay answered for itself: the server never saw the request.
    m_answerLost = false;
    if (CFHTTPMessageGetResponseStatusCode(exchange.Answer()) != kStatusOK)
        return 0;
    zvCCFAutoRef const answerBody(CFHTTPMessageCopyBody(exchange.Answer()));
    if (answerBody.zvGet() == nullptr) {
        zvTransLogPrintf("Can't get response body.");
        m_answerLost = true;
        return kVOKJob_NoAnswerBody;
    }
    ProcessResponse(static_cast<CFDataRef>(answerBody.zvGet()), answer);
    m_answerLost = answer == nullptr;
    return 0;
}

CFHTTPMessageRef ZVProtocol_VOK_Job::MakeRequest(CFStringRef path, CFDataRef body, unsigned vokJobId) const
{
    zvCCFAutoRef const urlText(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%s:%d%@"), m_ports.relayHost,
                                                        m_ports.relayPort, CFSTR("/System/ZVSharedEngine/CallServer")));
    zvCCFAutoRef const url(CFURLCreateWithString(nullptr, text(urlText), nullptr));
    CFHTTPMessageRef const request = CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"),
                                                                static_cast<CFURLRef>(url.zvGet()), kCFHTTPVersion1_1);
    if (request == nullptr)
        return nullptr;
    zvCCFAutoRef const target(
        CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%@:%d%@"), m_server, m_ports.serverPort, path));
    setHeader(request, CFSTR("ZV-Target-Url"), text(target));
    setHeader(request, CFSTR("Content-Type"), CFSTR("text/xml"));
    // Made afresh for every request, so that a corrected clock offset counts.
    zvCCFAutoRef const token(CFStringCreateWithCString(
        nullptr, ZVProtocol_Transport::GetAuthorizationString().c_str(), kCFStringEncodingASCII));
    setHeader(request, CFSTR("ZVAuthInfo"), text(token));
    if (vokJobId != 0) {
        zvCCFAutoRef const jobId(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%x"), vokJobId));
        setHeader(request, CFSTR("VOKJobId"), text(jobId));
    }
    zvCCFAutoRef const length(
        CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), static_cast<long>(CFDataGetLength(body))));
    setHeader(request, CFSTR("Content-Length"), text(length));
    CFHTTPMessageSetBody(request, body);
    return request;
}

// One request on a new connection; the answer is read whole.
unsigned ZVProtocol_VOK_Job::Exchange(CFHTTPMessageRef request, CFHTTPMessageRef response)
{
    m_answerLost = false;
    zvCCFAutoRef const relay(CFStringCreateWithCString(nullptr, m_ports.relayHost, kCFStringEncodingUTF8));
    if (!Connect(text(relay), m_ports.relayPort))
        return kVOKJob_RelayConnectFailed;
    ZVExchangeOutcome const sent = zvWriteRequest(m_writeStream, request);
    if (sent.kind != ZVExchangeOutcome::Done) {
        zvTransLogPrintf("Send Error (domain = %ld, error = %d) - sent %ld of %ld", static_cast<long>(sent.error.domain),
                         static_cast<int>(sent.error.error), static_cast<long>(sent.transferred),
                         static_cast<long>(sent.total));
        return resultOf(sent);
    }
    // From here on the relay may have passed the request on.
    m_answerLost = true;
    ZVExchangeOutcome const read = zvReadAnswer(m_readStream, response);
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
    zvCCFAutoRef const parsed(ZVXML_Parser::createDictionaryForXMLData(body));
    answer = ZVCF_Util::getDictionary(static_cast<CFDictionaryRef>(parsed.zvGet()), CFSTR("Response"), true);
}
