/*
 * Sends XML requests to the routing server on one fixed port of the retained host and reads each
 * answer's "RetVal" and "Message". Each public method builds its request body with ZVXML_Element,
 * or uses kEmptyRequest, and passes it to CallServer. CallServer forwards it to
 * ZVProtocol_Transport::CallServer and hands the parsed dictionary back to the method. The method
 * takes ownership of that dictionary with a zvCFRef, copies out the fields it reports, and lets
 * the dictionary be released on return. The host is the only state, and it is fixed at
 * construction.
 */
#include "ZVProtocol_VOK.h"

#include "ZVCF_Util.h"
#include "ZVProtocol_Transport.h"
#include "ZVXML_Element.h"
#include "ZVXML_Parser.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

namespace {

// Request paths on the routing server; each public method sends to exactly one of them.
CFStringRef const kYALNamePath = CFSTR("/System/VOK/SettingsServices/GetYALName");
CFStringRef const kSiteNamePath = CFSTR("/System/VOK/SettingsServices/GetSiteName");
CFStringRef const kVOKReloadPrefsPath = CFSTR("/System/VOK/SettingsServices/ReloadPrefs");
CFStringRef const kJobsPath = CFSTR("/System/VOK/JobServices/GetJobs");
CFStringRef const kReleasePath = CFSTR("/System/VOK/JobServices/ReleaseCostPreviewJob");
CFStringRef const kPrintersPath = CFSTR("/System/VOK/PrinterServices/GetPrinters");
// Body for the requests that carry no parameters; emptyRequest and GetPrinters send it.
CFStringRef const kEmptyRequest = CFSTR("<Request></Request>");

// Printer names may hold "&" that must survive as "&amp;" until the list
// is read, so their answer is not unfolded.
constexpr unsigned long kNoUnfoldRounds = 0;
constexpr unsigned int kMaxPrinters = 99999;
// Sent as FilterType next to the job id in FilterValue by GetJobPreviewInfo.
constexpr long kJobFilterById = 7;

// A new array of the printers' unescaped, non-empty names in the order given.
CFMutableArrayRef copyPrinterNames(CFArrayRef printers)
{
    // The caller owns the array. Names that unescape to nothing are skipped, so the result can be
    // shorter than printers: three entries with one empty name give two.
    CFMutableArrayRef const names = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex n = 0; n < CFArrayGetCount(printers); ++n) {
        auto const printer = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(printers, n));
        // zvCFAssume takes the newly created string, so it is released at the end of each round
        // after kCFTypeArrayCallBacks has retained it in names.
        zvCFRef const name(zvCFAssume, ZVXML_Parser::zvCreateUnescapedString(
                                           ZVCF_Util::getString(printer, CFSTR("PrinterName"), false)));
        if (zvHasText(name.get()))
            CFArrayAppendValue(names, name.get());
    }
    return names;
}

} // namespace

// The host is retained so it outlives the caller's reference; a null host makes every CallServer
// return kNoHost without sending anything.
ZVProtocol_VOK::ZVProtocol_VOK(CFStringRef host) : m_host(zvCFRetain, host) {}

int ZVProtocol_VOK::CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, unsigned int& retVal,
                               CFStringRef& message, bool unfold, unsigned long unfoldRounds)
{
    // The tracer watches result through its address, so every exit assigns to result before
    // returning, as in the kNoHost line below.
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::CallServer", &result, zvCFunctionTracer::eZVRetInt);
    answer = nullptr;
    // Preset so callers see 999 whichever early return is taken; message is only written once an
    // answer has arrived.
    retVal = kNoAnswerCode;
    if (!m_host)
        return result = kNoHost;
    CFDictionaryRef received = nullptr;
    result = static_cast<int>(ZVProtocol_Transport::CallServer(m_host.get(), kPort, path, body, received, true, nullptr,
                                                               unfold, unfoldRounds));
    // A transport failure returns its own code; an empty answer returns 0. Either way answer stays
    // null and retVal stays 999.
    if (result != 0 || received == nullptr)
        return result;
    // The caller takes over answer; every method here wraps it in a zvCFRef with zvCFAssume.
    answer = received;
    retVal = static_cast<unsigned int>(ZVCF_Util::getInt(answer, CFSTR("RetVal")));
    message = ZVCF_Util::getString(answer, CFSTR("Message"), true);
    // At this point result is already 0, so a non-zero server code is only logged and reported
    // through retVal; callers must check retVal as well as the return value.
    if (retVal != 0)
        zvErrorLog().LogCFPrintf(CFSTR("ZVProtocol_VOK::CallServer: VOK_ErrCode = %lu VOK_ErrMsg = '%@'"),
                                 static_cast<unsigned long>(retVal), message != nullptr ? message : CFSTR(""));
    return result;
}

int ZVProtocol_VOK::emptyRequest(CFStringRef path, CFDictionaryRef& answer, unsigned int& retVal, CFStringRef& message)
{
    // Unfolds with the transport's kUnfoldUntilDone bound; GetPrinters is the one request that
    // passes 0 rounds instead.
    return CallServer(path, kEmptyRequest, answer, retVal, message, true, ZVProtocol_Transport::kUnfoldUntilDone);
}

int ZVProtocol_VOK::GetYALAddress(unsigned int& retVal, CFStringRef& message, CFStringRef& yalName,
                                  CFStringRef& yalAddress)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::GetYALAddress", &result, zvCFunctionTracer::eZVRetInt);
    yalAddress = nullptr;
    CFDictionaryRef answer = nullptr;
    result = emptyRequest(kYALNamePath, answer, retVal, message);
    // Owns the answer from here, so it is released on both returns below.
    zvCFRef const owner(zvCFAssume, answer);
    if (answer == nullptr)
        return result;
    yalName = ZVCF_Util::getString(answer, CFSTR("YALName"), true);
    yalAddress = ZVCF_Util::getString(answer, CFSTR("YALIP"), true);
    return result;
}

int ZVProtocol_VOK::GetSiteName(unsigned int& retVal, CFStringRef& message, CFStringRef& siteName)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::GetSiteName", &result, zvCFunctionTracer::eZVRetInt);
    CFDictionaryRef answer = nullptr;
    result = emptyRequest(kSiteNamePath, answer, retVal, message);
    zvCFRef const owner(zvCFAssume, answer);
    if (answer != nullptr)
        siteName = ZVCF_Util::getString(answer, CFSTR("SiteName"), true);
    return result;
}

int ZVProtocol_VOK::zvReloadPrefs(unsigned int& retVal, CFStringRef& message)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::zvReloadPrefs", &result, zvCFunctionTracer::eZVRetInt);
    CFDictionaryRef answer = nullptr;
    // Only retVal and message carry the outcome; the answer is released unread.
    result = emptyRequest(kVOKReloadPrefsPath, answer, retVal, message);
    zvCFRef const owner(zvCFAssume, answer);
    return result;
}

int ZVProtocol_VOK::GetJobPreviewInfo(unsigned int jobId, unsigned int& retVal, CFStringRef& message,
                                      CFDictionaryRef& jobInformation, long& jobStatus)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::GetJobPreviewInfo", &result, zvCFunctionTracer::eZVRetInt);
    jobInformation = nullptr;
    jobStatus = 0;
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const filter(out, CFSTR("Filter"));
        ZVXML_Element const item(out, CFSTR("item0"));
        ZVXML_Element const type(out, CFSTR("FilterType"), kJobFilterById);
        ZVXML_Element const value(out, CFSTR("FilterValue"), jobId);
    }
    CFDictionaryRef answer = nullptr;
    result =
        CallServer(kJobsPath, out.GetCFString(), answer, retVal, message, true, ZVProtocol_Transport::kUnfoldUntilDone);
    zvCFRef const owner(zvCFAssume, answer);
    if (answer == nullptr)
        return result;
    // item0 is the first entry of JobInformation, the one the id filter selects.
    jobInformation = ZVCF_Util::getDictionary(answer, CFSTR("JobInformation.item0"), true);
    jobStatus = ZVCF_Util::getInt(jobInformation, CFSTR("JobStatus"));
    return result;
}

int ZVProtocol_VOK::ReleasePreviewJob(unsigned int jobId, bool cancel, unsigned int& retVal, CFStringRef& message)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::ReleasePreviewJob", &result, zvCFunctionTracer::eZVRetInt);
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const request(out, CFSTR("Request"));
        ZVXML_Element const id(out, CFSTR("VOKJobId"), jobId);
        // The same path both drops and releases a held job; only this flag differs.
        ZVXML_Element const drop(out, CFSTR("Cancel"), cancel);
    }
    CFDictionaryRef answer = nullptr;
    result = CallServer(kReleasePath, out.GetCFString(), answer, retVal, message, true,
                        ZVProtocol_Transport::kUnfoldUntilDone);
    zvCFRef const owner(zvCFAssume, answer);
    return result;
}

int ZVProtocol_VOK::GetPrinters(unsigned int& retVal, CFStringRef& message, CFArrayRef& printers)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK::GetPrinters", &result, zvCFunctionTracer::eZVRetInt);
    CFDictionaryRef answer = nullptr;
    // unfold stays true but with 0 rounds, so escaped "&amp;" in printer names reaches
    // copyPrinterNames intact.
    result = CallServer(kPrintersPath, kEmptyRequest, answer, retVal, message, true, kNoUnfoldRounds);
    zvCFRef const owner(zvCFAssume, answer);
    if (answer == nullptr) {
        printers = nullptr;
        return result;
    }
    zvCFRef const items(zvCFAssume,
                        ZVCF_Util::copyArrayFromDict(answer, CFSTR("Printers"), CFSTR("item"), kMaxPrinters, 0));
    // Without a "Printers" list the function returns here, and printers keeps whatever the caller
    // had in it.
    if (!items)
        return result;
    CFMutableArrayRef const names = copyPrinterNames(items.get());
    // Sorting follows the filtering, so the names "b", "A", "c" come back as "A", "b", "c".
    CFArraySortValues(names, CFRangeMake(0, CFArrayGetCount(names)), zvCompareCFStrCaseInsensitive, nullptr);
    // Ownership of names passes to the caller; it is not wrapped in a zvCFRef here.
    printers = names;
    return result;
}
