#pragma once
// JQ: the local shared-engine service ("SharedEngine" to the user), zvtrans's relay to the routing server.
//
// Client of the local shared-engine service (HTTP on port 4940): XML
// requests sent by POST with a fresh authorisation token, answers read
// whole, their "Response" element returned. A 401 answer corrects the
// process-wide clock offset from its "Date" and the request is sent again
// on the same connection, at most kZVMaxUnauthorizedResends times.
//
// One object per conversation, used by one thread at a time: the stream
// pair is made by the first request and kept for the object's life (a
// failed open keeps it too, so later requests fail with its error). A
// request (connect, send and answer, resends included) ends by its limit
// however the service dribbles: the launch wait holds its answer while a
// login controller starts, which takes seconds, and a caller blocked past
// that holds a print job or the set-up utility for nothing. Nothing is
// thrown; failures are traced, tokens never.
//
// Results: 0 the service answered (errorCode holds its verdict: its
// "errcode", 999999 when it sent none, 999 when no answer dictionary came);
// a CFStream error code; or one of the codes below. The caller releases
// errorText when it is not null.
#include "CFNetwork.h"
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <chrono>

class ZVProtocol_JQ
{
public:
    enum Result : int
    {
        kNoHost = -1,
        kConnectFailed = 84000,
        kNoResponseBody = 84010,
        // The connection ended before the answer was whole, or the answer
        // was not HTTP or exceeded the size caps.
        kAnswerIncomplete = 84011,
        // The path (or host) does not make a URL.
        kBadRequestURL = 84012,
        kNoAddressHost = 84020,
        kAddressConnectFailed = 84021,
        kNoWriteStream = 84022,
        kNoNativeSocket = 84023,
        kGetSockNameFailed = 84024,
        kNoAddressText = 84025,
        kNoAddressString = 84026,
        kBodyNotConverted = 84040,
        // No token: the shared-engine keys are missing or refused; nothing
        // was sent.
        kNoToken = 84041,
        kNoUserName = 90000,
    };
    static constexpr unsigned int kNoAnswerCode = 999;
    static constexpr unsigned short kServicePort = 4940;
    static constexpr std::chrono::seconds kRequestLimit{30};

    // host is retained; may be null (every request then gives kNoHost).
    explicit ZVProtocol_JQ(CFStringRef host, std::chrono::milliseconds requestLimit = kRequestLimit);
    ~ZVProtocol_JQ();
    ZVProtocol_JQ(ZVProtocol_JQ const&) = delete;
    ZVProtocol_JQ& operator=(ZVProtocol_JQ const&) = delete;

    void Disconnect();
    // True when the pair exists already or was made and both streams opened.
    bool Connect(CFStringRef host, short port);

    // The body as UTF-8 ("_" for what UTF-8 cannot carry).
    int CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& response, unsigned int& errorCode,
                   CFStringRef& errorText);
    // response: the answer's "Response" dictionary for the caller, or null.
    int CallServer(CFStringRef path, CFDataRef body, CFDictionaryRef& response, unsigned int& errorCode,
                   CFStringRef& errorText);
    // Sets response only from a 200 answer that holds a "Response" element.
    int ProcessRequest(CFStringRef host, short port, CFStringRef path, CFDataRef body, CFDictionaryRef& response);
    void ProcessResponse(CFDataRef body, CFDictionaryRef& response);

    // Asks the service to wait until the user's login controller runs.
    int zvWait4LoginControllerLaunch(CFStringRef userName, unsigned int& errorCode, CFStringRef& errorText);
    // Tells the service that the shared preferences changed.
    int zvReloadPrefs(unsigned int& errorCode, CFStringRef& errorText);
    // The local IPv4 address of the connection to the service.
    int zvConnectAndGetLocalIPAddress(CFStringRef& address);

private:
    int exchange(CFURLRef url, CFDataRef body, CFHTTPMessageRef answer);
    int takeAnswer(CFHTTPMessageRef answer, CFDictionaryRef& response);

    zvCFRef<CFStringRef> const m_host;
    std::chrono::milliseconds const m_requestLimit;
    zvCFRef<CFReadStreamRef> m_readStream;
    zvCFRef<CFWriteStreamRef> m_writeStream;
};
