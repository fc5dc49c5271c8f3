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

} // namespace

unsigned ZVProtocol_VOK_Job::ProcessRequest(CFStringRef path, CFDataRef body, CFDictionaryRef& answer,
                                            unsigned vokJobId)
{
    unsigned failure = 0;
    ZVUnauthorizedResend exchange;
    bool const answered = exchange.Run([&](CFHTTPMessageRef received) {
        zvCFRef const request(zvCFAssume, MakeRequest(path, body, vokJobId));
        failure = !request ? kVOKJob_MakeBodyFailed : Exchange(request.get(), received);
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

CFHTTPMessageRef ZVProtocol_VOK_Job::MakeRequest(CFStringRef path, CFDataRef body, unsigned vokJobId) const
{
    zvCFRef const urlText(zvCFAssume,
                          CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%s:%d%@"), m_ports.relayHost,
                                                   m_ports.relayPort, CFSTR("/System/ZVSharedEngine/CallServer")));
    zvCFRef const url(zvCFAssume, CFURLCreateWithString(nullptr, urlText.get(), nullptr));
    CFHTTPMessageRef const request = CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), url.get(), kCFHTTPVersion1_1);
    if (request == nullptr)
        return nullptr;
    zvCFRef const target(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%@:%d%@"), m_server.get(),
                                                              m_ports.serverPort, path));
    setHeader(request, CFSTR("ZV-Target-Url"), target.get());
    setHeader(request, CFSTR("Content-Type"), CFSTR("text/xml"));
    // Made afresh for every request, so that a corrected clock offset counts.
    zvCFRef const token(zvCFAssume,
                        CFStringCreateWithCString(nullptr, ZVProtocol_Transport::GetAuthorizationString().c_str(),
                                                  kCFStringEncodingASCII));
    setHeader(request, CFSTR("ZVAuthInfo"), token.get());
    if (vokJobId != 0) {
        zvCFRef const jobId(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%x"), vokJobId));
        setHeader(request, CFSTR("VOKJobId"), jobId.get());
    }
    zvCFRef const length(
        zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), static_cast<long>(CFDataGetLength(body))));
    setHeader(request, CFSTR("Content-Length"), length.get());
    CFHTTPMessageSetBody(request, body);
    return request;
}

// One request on a new connection; the answer is read whole.
unsigned ZVProtocol_VOK_Job::Exchange(CFHTTPMessageRef request, CFHTTPMessageRef response)
{
    m_answerLost = false;
    zvCFRef const relay(zvCFAssume, CFStringCreateWithCString(nullptr, m_ports.relayHost, kCFStringEncodingUTF8));
    if (!Connect(relay.get(), m_ports.relayPort))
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
