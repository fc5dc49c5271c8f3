// The five job requests and how their answers become results.
#include "ZVProtocol_VOK_Job.h"

#include "ZVJobInfoDocument.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVXML_Element.h"
#include "ZVXML_Output.h"
#include "zvErrorLog.h"

namespace {

// The server's result when the exchange failed or no "Response" came.
constexpr unsigned kNoServerResult = 999;

} // namespace

// The server is retained, the relay host becomes a UTF-8 CFString, and the ports are copied for
// the timeouts and the target URL.
ZVProtocol_VOK_Job::ZVProtocol_VOK_Job(CFStringRef server, ZVVOKJobPorts const& ports)
    : m_server(zvCFRetain, server),
      m_relayHost(zvCFAssume, CFStringCreateWithCString(nullptr, ports.relayHost, kCFStringEncodingUTF8)),
      m_ports(ports)
{
    zvCFRef const url(zvCFAssume,
                      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%s:%d%@"), ports.relayHost,
                                               ports.relayPort, CFSTR("/System/ZVSharedEngine/CallServer")));
    m_relayURL = zvCFRef(zvCFAssume, CFURLCreateWithString(nullptr, url.get(), nullptr));
    // Each request's connection is then checked as it is made.
    zvPipeGuardLocalService(static_cast<unsigned>(ports.relayPort));
}

// Closes any stream pair still open from the last request or from zvConnectAndGetLocalIPAddress.
ZVProtocol_VOK_Job::~ZVProtocol_VOK_Job()
{
    Disconnect();
}

unsigned ZVProtocol_VOK_Job::StartJob(CFStringRef printer, CFStringRef account, CFStringRef accountType,
                                      CFStringRef document, CFStringRef workstation, bool costPreview, unsigned& retVal,
                                      CFStringRef& message, unsigned& vokJobId)
{
    ZVXML_OutputCFString out;
    {
        // The braces end the Request element's scope before the text is taken from out. Each child
        // element is a temporary written at its own statement.
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("PrintServer"), m_server.get());
        ZVXML_Element(out, CFSTR("Printer"), printer);
        ZVXML_Element(out, CFSTR("SubmitAccount"), account);
        ZVXML_Element(out, CFSTR("SubmitAccountType"), accountType);
        ZVXML_Element(out, CFSTR("DocumentName"), document);
        ZVXML_Element(out, CFSTR("ClientWorkstation"), workstation);
        ZVXML_Element(out, CFSTR("CostPreview"), costPreview);
    }
    ZVTransVOKJobAnswer answer;
    // StartJob goes through the CFString overload, which passes job id 0, so its request carries
    // no VOKJobId header.
    unsigned const result =
        CallServer(CFSTR("/System/VOK/JobSubmissionServices/StartJob"), out.GetCFString(), answer, retVal, message);
    // The id is taken whenever an answer came, whatever its RetVal. It is 0 after any failed
    // exchange or a missing Response.
    vokJobId = result == 0 && answer.Present() ? answer.VOKJobId() : 0;
    zvErrorLog().LogPrintf("outZVVOKJobID=%u", vokJobId);
    return result;
}

unsigned ZVProtocol_VOK_Job::SetReleaseKey(unsigned vokJobId, CFStringRef releaseKey, unsigned& retVal,
                                           CFStringRef& message)
{
    ZVXML_OutputCFString out;
    out.indenting = true;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("VOKJobId"), vokJobId);
        ZVXML_Element(out, CFSTR("ReleaseKey"), releaseKey);
    }
    ZVTransVOKJobAnswer answer;
    return CallServer(CFSTR("/System/VOK/JobServices/SetReleaseKey"), out.GetCFString(), answer, retVal, message);
}

unsigned ZVProtocol_VOK_Job::AddJobInfo(unsigned vokJobId, CFDictionaryRef combinedJobInfo, unsigned& retVal,
                                        CFStringRef& message)
{
    // The job-info document is made from the dictionary and released at the end of the call.
    zvCFRef const document(zvCFAssume, zvCopyJobInfoDocument(combinedJobInfo));
    ZVXML_OutputCFString out;
    out.indenting = true;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("VOKJobId"), vokJobId);
        ZVXML_Element(out, CFSTR("JobInformation"), document.get());
    }
    ZVTransVOKJobAnswer answer;
    return CallServer(CFSTR("/System/VOK/JobServices/AddJobInfo"), out.GetCFString(), answer, retVal, message);
}

// The buffer goes out as it is, never copied.
unsigned ZVProtocol_VOK_Job::WriteJob(unsigned vokJobId, unsigned length, char const* data, unsigned& retVal,
                                      CFStringRef& message)
{
    ZVTransVOKJobAnswer answer;
    // Only WriteJob passes its job id on, so the relay request gets a VOKJobId header, in hex.
    // Successive buffers of the same job reuse the prepared head.
    return CallServer(CFSTR("/System/VOK/JobSubmissionServices/WriteBinaryJobBuffer"), std::string_view(data, length),
                      answer, retVal, message, vokJobId);
}

unsigned ZVProtocol_VOK_Job::EndJob(unsigned vokJobId, bool cancel, unsigned& retVal, CFStringRef& message)
{
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("VOKJobId"), vokJobId);
        ZVXML_Element(out, CFSTR("Cancel"), cancel);
    }
    ZVTransVOKJobAnswer answer;
    return CallServer(CFSTR("/System/VOK/JobSubmissionServices/EndJob"), out.GetCFString(), answer, retVal, message);
}

unsigned ZVProtocol_VOK_Job::CallServer(CFStringRef path, CFStringRef body, ZVTransVOKJobAnswer& answer,
                                        unsigned& retVal, CFStringRef& message)
{
    // Characters that UTF-8 cannot hold become '_'.
    zvCFRef const data(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, body, kCFStringEncodingUTF8, '_'));
    if (!data) {
        zvErrorLog().LogPrintf("Can't create parameters data.");
        // This path leaves message as the caller gave it; only the other overload resets it.
        retVal = kNoServerResult;
        return kVOKJob_BodyToUTF8Failed;
    }
    auto const bytes = reinterpret_cast<char const*>(CFDataGetBytePtr(data.get()));
    // The body is already in bytes, and job id 0 keeps the VOKJobId header off.
    return CallServer(path, std::string_view(bytes, static_cast<std::size_t>(CFDataGetLength(data.get()))), answer,
                      retVal, message, 0);
}

unsigned ZVProtocol_VOK_Job::CallServer(CFStringRef path, std::string_view body, ZVTransVOKJobAnswer& answer,
                                        unsigned& retVal, CFStringRef& message, unsigned vokJobId)
{
    // Both outputs are reset first, so every return leaves message null or new and retVal at 999
    // unless an answer sets it.
    message = nullptr;
    retVal = kNoServerResult;
    if (!m_server)
        return static_cast<unsigned>(-1);
    unsigned const result = ProcessRequest(path, body, answer, vokJobId);
    // Only these four results get a message of this call's own, a new string the caller must
    // release. With answerLimit 120, a timeout reads "The relay did not answer within 120 s".
    if (result == kVOKJob_RelayNotTrusted || result == kVOKJob_RelayClockTooFar)
        message = CFStringCreateWithCString(nullptr, m_refusal.c_str(), kCFStringEncodingUTF8);
    if (result == kVOKJob_AnswerTimedOut)
        message = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("The relay did not answer within %lld s"),
                                           static_cast<long long>(m_ports.answerLimit.count()));
    if (result == kVOKJob_SendStalled)
        message = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("The relay took no byte of the request for %lld s"),
                                           static_cast<long long>(m_ports.sendStallLimit.count()));
    // A relay that answered for itself (status not 200) gives result 0 with no answer, so retVal
    // stays 999.
    if (result != 0 || !answer.Present())
        return result;
    retVal = answer.RetVal();
    message = answer.CopyMessage();
    // A nonzero RetVal is only logged: the exchange itself worked, so the call still returns 0.
    if (retVal != 0)
        zvErrorLog().LogPrintf("ZVProtocol_VOK_Job::CallServer -> outErrorCode = %lu",
                               static_cast<unsigned long>(retVal));
    return 0;
}
