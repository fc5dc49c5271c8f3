#pragma once
// The send backend's client of a routing server, reached through the
// local shared-engine relay: every request is an HTTP POST to the relay,
// which forwards its body to the routing server named in "ZV-Target-Url"
// and hands back the server's answer. One object per job, used by one
// thread; every call blocks until the answer is in or the stream fails.
//
// Each request operation returns the exchange's result (0 when an answer
// came; see the codes below, or a stream error code, errno for POSIX
// errors) and gives the server's own result in retVal ("RetVal" of the
// answer; 999 when the exchange failed or no "Response" came, 999999
// when "RetVal" is missing) and its "Message" in message (new for the
// caller, who releases it, or null).
#include "CFNetwork.h"
#include "CoreFoundation.h"
#include "ZVTransVOKJobAnswer.h"
#include "zvCFRef.h"

#include <chrono>
#include <string>
#include <string_view>

// Where the relay and the routing servers listen, how long the relay's
// answer may take once a request's last byte is out, and how long the relay
// may take no byte of a request; tests move them. The send's is a limit on
// a stall, not on the whole send: a large job over a slow link keeps going
// as long as the relay takes its bytes.
struct ZVVOKJobPorts
{
    char const* relayHost = "127.0.0.1";
    int relayPort = 4940;
    int serverPort = 2938;
    std::chrono::seconds answerLimit{120};
    std::chrono::seconds sendStallLimit{120};
};

enum : unsigned
{
    kVOKJob_RelayConnectFailed = 71000,
    // The relay's port is held by a user other than root or a service
    // account of the shared preferences: nothing was sent (the reason comes
    // as the message).
    kVOKJob_RelayNotTrusted = 71001,
    // The relay refused the token, and its clock is too far from this
    // machine's for its time to be taken (ZVProtocol_Transport.h): the
    // request was not sent again (the reason comes as the message).
    kVOKJob_RelayClockTooFar = 71002,
    kVOKJob_NoAnswerBody = 71020,
    // The connection ended inside the answer, or the answer is no HTTP or
    // exceeds the size caps.
    kVOKJob_BadAnswer = 71021,
    // The whole answer did not come within the answer limit after the
    // request's last byte (a relay that sends nothing, or a byte now and
    // then): the request may have been acted on. The message says so.
    kVOKJob_AnswerTimedOut = 71022,
    // The relay took no byte of the request for the send's stall limit (a
    // relay that stopped reading): the request did not go out whole, so the
    // server cannot have acted on it. The message says so.
    kVOKJob_SendStalled = 71023,
    kVOKJob_NoServer = 71040,
    kVOKJob_ServerConnectFailed = 71041,
    kVOKJob_NoWriteStream = 71042,
    kVOKJob_NoNativeSocket = 71043,
    kVOKJob_GetSockNameFailed = 71044,
    kVOKJob_AddressTextFailed = 71045,
    kVOKJob_AddressStringFailed = 71046,
    kVOKJob_MakeBodyFailed = 72000,
    kVOKJob_BodyToUTF8Failed = 72020,
};

class ZVProtocol_VOK_Job
{
public:
    // Keeps the server (retained): host name or address of the routing
    // server, as the device URI names it.
    explicit ZVProtocol_VOK_Job(CFStringRef server, ZVVOKJobPorts const& ports = ZVVOKJobPorts());
    ~ZVProtocol_VOK_Job();
    ZVProtocol_VOK_Job(ZVProtocol_VOK_Job const&) = delete;
    ZVProtocol_VOK_Job& operator=(ZVProtocol_VOK_Job const&) = delete;

    // vokJobId: the server's job id, 0 when the start failed.
    unsigned StartJob(CFStringRef printer, CFStringRef account, CFStringRef accountType, CFStringRef document,
                      CFStringRef workstation, bool costPreview, unsigned& retVal, CFStringRef& message,
                      unsigned& vokJobId);
    unsigned SetReleaseKey(unsigned vokJobId, CFStringRef releaseKey, unsigned& retVal, CFStringRef& message);
    unsigned AddJobInfo(unsigned vokJobId, CFDictionaryRef combinedJobInfo, unsigned& retVal, CFStringRef& message);
    // One buffer of job data, sent as it is.
    unsigned WriteJob(unsigned vokJobId, unsigned length, char const* data, unsigned& retVal, CFStringRef& message);
    unsigned EndJob(unsigned vokJobId, bool cancel, unsigned& retVal, CFStringRef& message);

    // The IPv4 address of this machine's interface towards the routing
    // server, found over a direct connection to the server's port: 0 and a
    // new string in address (an earlier one is released), or 71040 to
    // 71046. The connection stays open until the next request.
    unsigned zvConnectAndGetLocalIPAddress(CFStringRef& address);

    // True when the last request went out whole but no complete, readable
    // answer came back: the server may have acted on it, so sending it again
    // could do its work twice.
    bool LastAnswerLost() const { return m_answerLost; }
    // True when the relay answered the last request itself, with a status
    // other than 200 (it could not reach the routing server, say): the
    // server never saw the request.
    bool LastAnsweredByRelay() const { return m_answeredByRelay; }

private:
    unsigned CallServer(CFStringRef path, CFStringRef body, ZVTransVOKJobAnswer& answer, unsigned& retVal,
                        CFStringRef& message);
    unsigned CallServer(CFStringRef path, std::string_view body, ZVTransVOKJobAnswer& answer, unsigned& retVal,
                        CFStringRef& message, unsigned vokJobId);
    unsigned ProcessRequest(CFStringRef path, std::string_view body, ZVTransVOKJobAnswer& answer, unsigned vokJobId);
    unsigned Exchange(std::string_view body, CFHTTPMessageRef response);
    bool PrepareHead(CFStringRef path, unsigned vokJobId);
    CFHTTPMessageRef MakeRequest(CFStringRef path, unsigned vokJobId) const;
    void RefreshToken();
    bool SerialiseHead();
    void SetHeadLength(std::size_t length);
    bool Connect(CFStringRef host, int port);
    void Disconnect();

    zvCFRef<CFStringRef> m_server;
    zvCFRef<CFStringRef> m_relayHost;
    zvCFRef<CFURLRef> m_relayURL;
    // The request of the last path and job id, kept for the next request
    // of the same kind (every buffer of a job): only its token and length
    // change. m_head is its serialised header up to the value of
    // "Content-Length", the last field; each request puts its own length
    // and the empty line behind m_headFixed bytes of it.
    zvCFRef<CFHTTPMessageRef> m_request;
    zvCFRef<CFStringRef> m_requestPath;
    unsigned m_requestJobId = 0;
    std::string m_requestToken;
    std::string m_head;
    std::size_t m_headFixed = 0;
    std::string m_refusal; // why the last request did not go to the relay
    zvCFRef<CFReadStreamRef> m_readStream;
    zvCFRef<CFWriteStreamRef> m_writeStream;
    ZVVOKJobPorts m_ports;
    bool m_answerLost = false;
    bool m_answeredByRelay = false;
};
