// The five job requests and how their answers become results.
#include "ZVProtocol_VOK_Job.h"

#include "ZVCF_Util.h"
#include "ZVJobInfoDocument.h"
#include "ZVTransLog.h"
#include "ZVXML_Element.h"
#include "ZVXML_Output.h"
#include "zvCFunctionTracer.h"

namespace {

// The server's result when the exchange failed or no "Response" came.
constexpr unsigned kNoServerResult = 999;

} // namespace

ZVProtocol_VOK_Job::ZVProtocol_VOK_Job(CFStringRef server, ZVVOKJobPorts const& ports)
    : m_server(zvCFRetain, server),
      m_relayHost(zvCFAssume, CFStringCreateWithCString(nullptr, ports.relayHost, kCFStringEncodingUTF8)),
      m_ports(ports)
{
    zvCFRef const url(zvCFAssume,
                      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("http://%s:%d%@"), ports.relayHost,
                                               ports.relayPort, CFSTR("/System/ZVSharedEngine/CallServer")));
    m_relayURL = zvCFRef(zvCFAssume, CFURLCreateWithString(nullptr, url.get(), nullptr));
}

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
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("PrintServer"), m_server.get());
        ZVXML_Element(out, CFSTR("Printer"), printer);
        ZVXML_Element(out, CFSTR("SubmitAccount"), account);
        ZVXML_Element(out, CFSTR("SubmitAccountType"), accountType);
        ZVXML_Element(out, CFSTR("DocumentName"), document);
        ZVXML_Element(out, CFSTR("ClientWorkstation"), workstation);
        ZVXML_Element(out, CFSTR("CostPreview"), costPreview);
    }
    CFDictionaryRef answer = nullptr;
    unsigned const result =
        CallServer(CFSTR("/System/VOK/JobSubmissionServices/StartJob"), out.GetCFString(), answer, retVal, message);
    zvCFRef const answerOwner(zvCFAssume, answer);
    vokJobId = result == 0 && answer != nullptr ? ZVCF_Util::getUInt(answer, CFSTR("VOKJobId")) : 0;
    zvTransLogPrintf("outZVVOKJobID=%u", vokJobId);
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
    CFDictionaryRef answer = nullptr;
    unsigned const result =
        CallServer(CFSTR("/System/VOK/JobServices/SetReleaseKey"), out.GetCFString(), answer, retVal, message);
    zvCFRef const answerOwner(zvCFAssume, answer);
    return result;
}

unsigned ZVProtocol_VOK_Job::AddJobInfo(unsigned vokJobId, CFDictionaryRef combinedJobInfo, unsigned& retVal,
                                        CFStringRef& message)
{
    zvCFRef const document(zvCFAssume, zvCopyJobInfoDocument(combinedJobInfo));
    ZVXML_OutputCFString out;
    out.indenting = true;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("VOKJobId"), vokJobId);
        ZVXML_Element(out, CFSTR("JobInformation"), document.get());
    }
    CFDictionaryRef answer = nullptr;
    unsigned const result =
        CallServer(CFSTR("/System/VOK/JobServices/AddJobInfo"), out.GetCFString(), answer, retVal, message);
    zvCFRef const answerOwner(zvCFAssume, answer);
    return result;
}

// The buffer goes out as it is, never copied.
unsigned ZVProtocol_VOK_Job::WriteJob(unsigned vokJobId, unsigned length, char const* data, unsigned& retVal,
                                      CFStringRef& message)
{
    zvCFRef const body(zvCFAssume, CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<UInt8 const*>(data), length,
                                                               kCFAllocatorNull));
    if (!body) {
        retVal = kNoServerResult;
        return kVOKJob_MakeBodyFailed;
    }
    CFDictionaryRef answer = nullptr;
    unsigned const result = CallServer(CFSTR("/System/VOK/JobSubmissionServices/WriteBinaryJobBuffer"), body.get(),
                                       answer, retVal, message, vokJobId);
    zvCFRef const answerOwner(zvCFAssume, answer);
    return result;
}

unsigned ZVProtocol_VOK_Job::EndJob(unsigned vokJobId, bool cancel, unsigned& retVal, CFStringRef& message)
{
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element(out, CFSTR("VOKJobId"), vokJobId);
        ZVXML_Element(out, CFSTR("Cancel"), cancel);
    }
    CFDictionaryRef answer = nullptr;
    unsigned const result =
        CallServer(CFSTR("/System/VOK/JobSubmissionServices/EndJob"), out.GetCFString(), answer, retVal, message);
    zvCFRef const answerOwner(zvCFAssume, answer);
    return result;
}

unsigned ZVProtocol_VOK_Job::CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, unsigned& retVal,
                                        CFStringRef& message)
{
    zvCFRef const data(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, body, kCFStringEncodingUTF8, '_'));
    if (!data) {
        zvTransLogPrintf("Can't create parameters data.");
        retVal = kNoServerResult;
        return kVOKJob_BodyToUTF8Failed;
    }
    return CallServer(path, data.get(), answer, retVal, message, 0);
}

unsigned ZVProtocol_VOK_Job::CallServer(CFStringRef path, CFDataRef body, CFDictionaryRef& answer, unsigned& retVal,
                                        CFStringRef& message, unsigned vokJobId)
{
    message = nullptr;
    answer = nullptr;
    retVal = kNoServerResult;
    if (!m_server)
        return static_cast<unsigned>(-1);
    unsigned const result = ProcessRequest(path, body, answer, vokJobId);
    if (result != 0 || answer == nullptr)
        return result;
    retVal = static_cast<unsigned>(ZVCF_Util::getInt(answer, CFSTR("RetVal")));
    message = ZVCF_Util::getString(answer, CFSTR("Message"), true);
    if (retVal != 0)
        zvTransLogPrintf("ZVProtocol_VOK_Job::CallServer -> outErrorCode = %lu", static_cast<unsigned long>(retVal));
    return 0;
}
