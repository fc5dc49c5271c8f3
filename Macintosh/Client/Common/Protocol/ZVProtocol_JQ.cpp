/*
 * Makes HTTP calls to the shared-engine service on m_host at kServicePort. CallServer checks the
 * host and the authorisation token. ProcessRequest then opens a socket stream pair through Connect
 * and posts the XML body that createRequest wraps with the token header, resending through
 * ZVUnauthorizedResend after a 401. takeAnswer and ProcessResponse parse a 200 answer's XML and
 * hand back its Response dictionary. Errors come back as int codes, and the service's errcode and
 * errstr are split into the caller's outputs. The streams stay open between calls, so later
 * requests reuse the connection until Disconnect or destruction.
 */
#include "ZVProtocol_JQ.h"

#include "ZVCF_Util.h"
#include "ZVIODeadline.h"
#include "ZVProtocolKeys.h"
#include "ZVProtocol_Transport.h"
#include "ZVServiceExchange.h"
#include "ZVStreamLocalAddress.h"
#include "ZVXML_Element.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <cstring>

namespace {

CFStringRef const kWait4LaunchPath = CFSTR("/System/ZVSharedEngine/LoginController/Wait4Launch");
CFStringRef const kEngineReloadPrefsPath = CFSTR("/System/ZVSharedEngine/misc/ReloadPrefs");
constexpr CFIndex kHTTPOK = 200;

CFHTTPMessageRef createRequest(CFURLRef url, CFDataRef body)
{
    // The caller owns the returned request. The token header carries ZVProtocol_Transport's
    // authorisation string, and Content-Length is the body's byte count, for example "25" for a
    // 25-byte body.
    CFHTTPMessageRef const request = CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), url, kCFHTTPVersion1_1);
    std::string const token = ZVProtocol_Transport::GetAuthorizationString();
    zvCFRef const tokenText(zvCFAssume, CFStringCreateWithCString(nullptr, token.c_str(), kCFStringEncodingASCII));
    zvCFRef const length(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), CFDataGetLength(body)));
    CFHTTPMessageSetHeaderFieldValue(request, CFSTR("Content-Type"), CFSTR("text/xml"));
    CFHTTPMessageSetHeaderFieldValue(request, CFSTR("ZVAuthInfo"), tokenText.get());
    CFHTTPMessageSetHeaderFieldValue(request, CFSTR("Content-Length"), length.get());
    CFHTTPMessageSetBody(request, body);
    return request;
}

// The stream's error code as a result; never 0.
int resultOf(ZVExchangeOutcome const& outcome)
{
    // For example, a stream failure with error 54 returns 54, while a failed stream reporting 0,
    // or any other outcome kind, returns kAnswerIncomplete.
    return outcome.kind == ZVExchangeOutcome::StreamFailed && outcome.error.error != 0
               ? outcome.error.error
               : ZVProtocol_JQ::kAnswerIncomplete;
}

void logSendError(ZVExchangeOutcome const& outcome)
{
    zvErrorLog().LogPrintf("Send Error (domain = %d, error = %ld) - sent %ld of %ld",
                           static_cast<int>(outcome.error.domain), static_cast<long>(outcome.error.error),
                           static_cast<long>(outcome.transferred), static_cast<long>(outcome.total));
}

void logReadError(ZVExchangeOutcome const& outcome)
{
    // strerror is asked only for POSIX-domain errors; other domains log an empty text.
    char const* const text =
        outcome.error.domain == kCFStreamErrorDomainPOSIX ? std::strerror(outcome.error.error) : "";
    zvErrorLog().LogPrintf("Read Error (domain = %d, error = %ld - '%s') - sent %ld of %ld",
                           static_cast<int>(outcome.error.domain), static_cast<long>(outcome.error.error), text,
                           static_cast<long>(outcome.transferred), static_cast<long>(outcome.total));
}

} // namespace

// The host is retained, so the caller may release its own reference.
ZVProtocol_JQ::ZVProtocol_JQ(CFStringRef host, std::chrono::milliseconds requestLimit)
    : m_host(zvCFRetain, host), m_requestLimit(requestLimit)
{
}

ZVProtocol_JQ::~ZVProtocol_JQ()
{
    Disconnect();
}

void ZVProtocol_JQ::Disconnect()
{
    m_readStream.reset();
    m_writeStream.reset();
}

bool ZVProtocol_JQ::Connect(CFStringRef host, short port)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVProtocol_JQ::Connect", &result, zvCFunctionTracer::eZVRetBool);
    // Two existing streams count as connected and are reused as they are; a half-built pair is
    // dropped and made again.
    if (m_readStream && m_writeStream) {
        tracer.Trace("Already connected.", true);
        return result = true;
    }
    Disconnect();
    CFReadStreamRef readStream = nullptr;
    CFWriteStreamRef writeStream = nullptr;
    CFStreamCreatePairWithSocketToHost(nullptr, host, static_cast<UInt32>(port), &readStream, &writeStream);
    m_readStream = zvCFRef(zvCFAssume, readStream);
    m_writeStream = zvCFRef(zvCFAssume, writeStream);
    // The read stream is opened only if opening the write stream succeeds.
    result = CFWriteStreamOpen(writeStream) && CFReadStreamOpen(readStream);
    return result;
}

int ZVProtocol_JQ::CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& response, unsigned int& errorCode,
                              CFStringRef& errorText)
{
    // The body is converted with '_' as the loss byte. A failed conversion returns
    // kBodyNotConverted without contacting the server.
    zvCFRef const data(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, body, kCFStringEncodingUTF8, '_'));
    if (data.get() == nullptr) {
        zvErrorLog().LogPrintf("Can't create parameters data.");
        return kBodyNotConverted;
    }
    return CallServer(path, data.get(), response, errorCode, errorText);
}

int ZVProtocol_JQ::CallServer(CFStringRef path, CFDataRef body, CFDictionaryRef& response, unsigned int& errorCode,
                              CFStringRef& errorText)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_JQ::CallServer", &result, zvCFunctionTracer::eZVRetInt);
    // The outputs are reset first, so every early return leaves a null response, a null text and
    // kNoAnswerCode.
    response = nullptr;
    errorText = nullptr;
    errorCode = kNoAnswerCode;
    if (!m_host)
        return result = kNoHost;
    // An empty token stops the call before any connection is made.
    if (ZVProtocol_Transport::GetAuthorizationString().empty()) {
        zvErrorLog().LogPrintf("No token for the shared-engine service: its keys file '%s' is missing or refused.",
                               zvSharedEngineKeysPath().c_str());
        return result = kNoToken;
    }
    result = ProcessRequest(m_host.get(), static_cast<short>(kServicePort), path, body, response);
    // A transport failure, or an answer that gave no Response, returns with errorCode still
    // kNoAnswerCode.
    if (result != 0 || response == nullptr)
        return result;
    errorCode = static_cast<unsigned int>(ZVCF_Util::getInt(response, CFSTR("errcode")));
    errorText = ZVCF_Util::getString(response, CFSTR("errstr"), true);
    if (errorCode != 0)
        zvErrorLog().LogPrintf("ZVProtocol_JQ::CallServer -> outErrorCode = %lu",
                               static_cast<unsigned long>(errorCode));
    return result;
}

int ZVProtocol_JQ::ProcessRequest(CFStringRef host, short port, CFStringRef path, CFDataRef body,
                                  CFDictionaryRef& response)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_JQ::ProcessRequest", &result, zvCFunctionTracer::eZVRetInt);
    tracer.Trace("path = ", path);
    // The scope is held for the whole function, so the connect and every exchange, resends
    // included, run under the one m_requestLimit.
    ZVIODeadlineScope const deadline(m_requestLimit);
    if (!Connect(host, port))
        return result = kConnectFailed;
    zvCFRef const urlText(zvCFAssume,
                          CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%@:%d%@"), host, port, path));
    zvCFRef const url(zvCFAssume, CFURLCreateWithString(nullptr, urlText.get(), nullptr));
    if (url.get() == nullptr)
        return result = kBadRequestURL;
    int failure = 0;
    ZVUnauthorizedResend request;
    // The lambda may run more than once. Each run builds a fresh request with the current token,
    // and failure keeps the last run's code.
    bool const answered = request.Run([&](CFHTTPMessageRef answer) {
        failure = exchange(url.get(), body, answer);
        if (failure == 0)
            tracer.Trace("Status code = ", static_cast<long>(CFHTTPMessageGetResponseStatusCode(answer)), true);
        return failure == 0;
    });
    // After a 401 the first request counts as answered: what the resend
    // achieved shows only in the response.
    if (!answered)
        return result = request.Resends() == 0 ? failure : 0;
    if (request.ClockTooFar())
        tracer.Trace(ZVProtocol_Transport::ClockOffsetRefusal("The server").c_str(), true);
    if (request.Refused()) {
        tracer.Trace("Still refused after resending; giving up.", true);
        return result = 0;
    }
    int const taken = takeAnswer(request.Answer(), response);
    // Body errors are reported only for an answer to the first request; after a resend,
    // kNoResponseBody becomes 0.
    return result = request.Resends() == 0 ? taken : 0;
}

int ZVProtocol_JQ::exchange(CFURLRef url, CFDataRef body, CFHTTPMessageRef answer)
{
    CFHTTPMessageRef const request = createRequest(url, body);
    zvCFRef const requestOwner(zvCFAssume, request);
    ZVExchangeOutcome const sent = zvWriteRequest(m_writeStream.get(), request);
    if (sent.kind != ZVExchangeOutcome::Done) {
        logSendError(sent);
        return resultOf(sent);
    }
    ZVExchangeOutcome read = zvReadAnswer(m_readStream.get(), answer);
    if (read.kind != ZVExchangeOutcome::Done) {
        read.total = sent.total;
        logReadError(read);
        return resultOf(read);
    }
    return 0;
}

int ZVProtocol_JQ::takeAnswer(CFHTTPMessageRef answer, CFDictionaryRef& response)
{
    // A status other than 200 is not an error code here: the result is 0 with the response still
    // null.
    if (CFHTTPMessageGetResponseStatusCode(answer) != kHTTPOK)
        return 0;
    zvCFRef const body(zvCFAssume, CFHTTPMessageCopyBody(answer));
    if (body.get() == nullptr) {
        zvErrorLog().LogPrintf("Can't get response body.");
        return kNoResponseBody;
    }
    ProcessResponse(body.get(), response);
    return 0;
}

void ZVProtocol_JQ::ProcessResponse(CFDataRef body, CFDictionaryRef& response)
{
    // The reply is released here, while the retained Response copy goes to the caller, who
    // releases it.
    zvCFRef const reply(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(body));
    if (reply.get() != nullptr)
        response = ZVCF_Util::getDictionary(reply.get(), CFSTR("Response"), true);
}

int ZVProtocol_JQ::zvWait4LoginControllerLaunch(CFStringRef userName, unsigned int& errorCode, CFStringRef& errorText)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_JQ::zvWait4LoginControllerLaunch", &result, zvCFunctionTracer::eZVRetInt);
    // A null user name is refused before any network work, with the outputs set as CallServer
    // would set them.
    if (userName == nullptr) {
        errorCode = kNoAnswerCode;
        errorText = nullptr;
        return result = kNoUserName;
    }
    tracer.TraceCFPrintf(CFSTR("inUserName = '%@'"), userName);
    ZVXML_OutputCFString out;
    out.indenting = true;
    {
        // Leaving the block closes username and then Request, so the document is complete before
        // it is sent.
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const name(out, CFSTR("username"), userName);
    }
    CFDictionaryRef response = nullptr;
    result = CallServer(kWait4LaunchPath, out.GetCFString(), response, errorCode, errorText);
    // The response's content is not used; only the result and the error outputs reach the caller.
    zvCFRef const responseOwner(zvCFAssume, response);
    return result;
}

int ZVProtocol_JQ::zvReloadPrefs(unsigned int& errorCode, CFStringRef& errorText)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_JQ::zvReloadPrefs", &result, zvCFunctionTracer::eZVRetInt);
    CFDictionaryRef response = nullptr;
    result = CallServer(kEngineReloadPrefsPath, CFSTR("<Request></Request>"), response, errorCode, errorText);
    zvCFRef const responseOwner(zvCFAssume, response);
    return result;
}

int ZVProtocol_JQ::zvConnectAndGetLocalIPAddress(CFStringRef& address)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_JQ::zvConnectAndGetLocalIPAddress", &result, zvCFunctionTracer::eZVRetInt);
    if (!m_host) {
        tracer.Trace("mAddress is NULL.", true);
        return result = kNoAddressHost;
    }
    // Connects, or reuses the open connection, without sending a request, only to read the local
    // end's address.
    if (!Connect(m_host.get(), static_cast<short>(kServicePort))) {
        tracer.Trace("Connect failed.", true);
        return result = kAddressConnectFailed;
    }
    if (!m_writeStream) {
        tracer.Trace("Internal error: mWriteStream == NULL.", true);
        return result = kNoWriteStream;
    }
    switch (zvCopyLocalAddressOfStream(m_writeStream.get(), address, tracer)) {
    case ZVLocalAddressStep::Done:
        return result = 0;
    case ZVLocalAddressStep::NoNativeSocket:
        return result = kNoNativeSocket;
    case ZVLocalAddressStep::GetSockNameFailed:
        return result = kGetSockNameFailed;
    case ZVLocalAddressStep::NoAddressText:
        return result = kNoAddressText;
    case ZVLocalAddressStep::NoString:
        return result = kNoAddressString;
    }
    // Reached only if zvCopyLocalAddressOfStream returns a value outside the listed cases.
    return result = kNoAddressString;
}
