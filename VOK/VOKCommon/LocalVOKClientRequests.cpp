// The eleven requests of the daemon: each traces its arguments, names its
// parameters and reads its answer values; LocalVOKClient.cpp does the rest.
#include "LocalVOKClient.h"
#include "LocalVOKRequests.h"
#include "ZVResultCodes.h"
#include "ZVTraceFunction.h"

#include <chrono>
#include <thread>

namespace {
// The code, left in m_ulLastErrorCode, on which StartJob pauses and asks again.
constexpr unsigned long kRetryLater = 43;
// How often StartJob follows the daemon's "retry later" before it gives
// up: a minute of 5-second pauses.
constexpr int kMaxStartJobRetries = 12;
// At most thirteen requests: the first and twelve retries, each retry after a pause, 60 seconds of
// waiting in all.
constexpr std::chrono::seconds kStartJobPause{5};

// Leaves out untouched when the value is missing or empty, so the caller's prior value survives.
void readText(ZVParsedParameterListIf const& list, wchar_t const* name, std::wstring& out)
{
    std::wstring value;
    if (list.Get(name, value) == 0 && !value.empty())
        out = value;
}

// Get's result is not checked; what out holds after a missing value depends on Get.
void readNumber(ZVParsedParameterListIf const& list, wchar_t const* name, unsigned long& out)
{
    list.Get(name, out);
}

// As readNumber, for a flag; Get's result is ignored.
void readFlag(ZVParsedParameterListIf const& list, wchar_t const* name, bool& out)
{
    list.Get(name, out);
}

// For requests that read no answer values; request still checks RetVal.
void readNothing(ZVParsedParameterListIf const&) {}

// Used only for tracing; the request body still receives the raw, possibly null, pointers.
wchar_t const* orNull(wchar_t const* text)
{
    return text != nullptr ? text : L"(null)";
}
} // namespace

// The outputs are written only when the daemon accepts the request; a failure leaves them as the
// caller passed them.
bool LocalVOKClient::GetPrinterInformation(std::wstring printer, std::wstring portName, std::wstring& host,
                                           std::wstring& queue, std::wstring& model, std::wstring& /*unused*/,
                                           std::wstring& pageCounters, std::wstring& extraInfo,
                                           unsigned long& linesPerPage, unsigned long& portNumber, bool& holdPortOpen,
                                           bool& noWaitForAck, bool& trackMonoTwinAsBW)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::GetPrinterInformation", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"params: '", printer, L"','", portName, L"'");
    // Runs inside request, and only after RetVal was 0.
    auto const read = [&](ZVParsedParameterListIf const& answer) {
        readText(answer, L"Model", model);
        readFlag(answer, L"HoldPortOpen", holdPortOpen);
        std::wstring hold;
        readText(answer, L"HoldPortOpen", hold);
        // The text decides: holdPortOpen ends true only for Y or y, and false for any other text
        // or none, which overrides the readFlag above.
        holdPortOpen = hold == L"Y" || hold == L"y";
        readFlag(answer, L"NoWaitForAck", noWaitForAck);
        readText(answer, L"Queue", queue);
        readText(answer, L"Host", host);
        readText(answer, L"PageCounters", pageCounters);
        readNumber(answer, L"PortNumber", portNumber);
        readText(answer, L"ExtraInfo", extraInfo);
        readNumber(answer, L"LinesPerPage", linesPerPage);
        readFlag(answer, L"trackmonotwinasbw", trackMonoTwinAsBW);
    };
    // The writer captures printer and portName by reference; request runs it before returning,
    // while both still live.
    result = request(
        "GetPrinterInformation", "/System/VOK/PrinterServices/GetWindowsPrinterInfo",
        [&](ZVParameterListBuilder& out) { return zvVOKWritePrinterInformation(out, printer, portName); }, read);
    return result;
}

bool LocalVOKClient::RegisterPrinter(std::wstring const& printer, std::wstring const& host, std::wstring const& queue,
                                     std::wstring const& port, std::wstring const& manufacturer,
                                     std::wstring const& model, bool holdPortOpen)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::RegisterPrinter", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"params: '", printer, L"','", host, L"','", queue, L"','", port, L"','", manufacturer, L"','", model,
               L"',", holdPortOpen);
    // Built once before the request and captured by the writer; every field comes from the
    // arguments.
    ZVVOKRegisterPrinterRequest const body{.printer = printer,
                                           .host = host,
                                           .queue = queue,
                                           .port = port,
                                           .manufacturer = manufacturer,
                                           .model = model,
                                           .holdPortOpen = holdPortOpen};
    result = request(
        "RegisterPrinter", "/System/VOK/PrinterServices/RegisterWindowsPrinter",
        [&](ZVParameterListBuilder& out) { return zvVOKWriteRegisterPrinter(out, body); }, readNothing);
    return result;
}

bool LocalVOKClient::DeRegisterPrinter(std::wstring printer, std::wstring port)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::DeletePrinter", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"params: '", printer, L"','", port, L"'");
    // No answer values are read; success means only that RetVal was 0.
    result = request(
        "DeRegisterPrinter", "/System/VOK/PrinterServices/DeRegisterPrinter",
        [&](ZVParameterListBuilder& out) { return zvVOKWriteDeRegisterPrinter(out, printer, port); }, readNothing);
    return result;
}

bool LocalVOKClient::RegisterJob(unsigned long spoolerJobId, std::wstring const& jobGuid,
                                 std::wstring const& printerName, bool doPageCount, bool needCostPreview,
                                 wchar_t const* primaryId, wchar_t const* secondaryId, wchar_t const* accountName,
                                 wchar_t const* accountType, unsigned long jobGroupId, unsigned long& vokJobId)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::RegisterJob", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"ulOSSpoolerJobID = ", spoolerJobId);
    tracer.log(L"wsPrinterName = '", printerName, L"'");
    tracer.log(L"bDoPageCount = ", doPageCount);
    tracer.log(L"bNeedCostPrieview = ", needCostPreview);
    tracer.log(L"szwPrimaryID = '", orNull(primaryId), L"'");
    tracer.log(L"szwSecondaryID = '", orNull(secondaryId), L"'");
    tracer.log(L"szwAccountName = '", orNull(accountName), L"'");
    tracer.log(L"szwAccountType = '", orNull(accountType), L"'");
    tracer.log(L"ulJobGroupID = ", jobGroupId);
    // The id pointers go in as given, null included; orNull above affects only the trace.
    ZVVOKRegisterJobRequest const body{.spoolerJobId = spoolerJobId,
                                       .jobGuid = jobGuid,
                                       .printerName = printerName,
                                       .doPageCount = doPageCount,
                                       .needCostPreview = needCostPreview,
                                       .primaryId = primaryId,
                                       .secondaryId = secondaryId,
                                       .accountName = accountName,
                                       .accountType = accountType,
                                       .jobGroupId = jobGroupId};
    // Keeps Get's code for VOKJobId, since the reader cannot fail the request itself.
    int idCode = 0;
    result = request(
        "RegisterJob", "/System/VOK/JobServices/RegisterJob",
        [&](ZVParameterListBuilder& out) { return zvVOKWriteRegisterJob(out, body); },
        [&](ZVParsedParameterListIf const& answer) { idCode = answer.Get(L"VOKJobId", vokJobId); });
    // An accepted answer without VOKJobId still counts as failure. fail stores Get's code, so a
    // code of 5 becomes m_ulLastErrorCode 5, and result becomes false.
    if (result && idCode != 0) {
        (tracer << eZVSeverityFatal).log(L"Can't get VOK_PARAM_ZVVOKJOBID param from response. ulErr = ", idCode);
        result = fail("RegisterJob", static_cast<unsigned long>(idCode), "the answer holds no 'VOKJobId'.");
    } else if (result) {
        tracer.log(L"got ulVOKJobID = ", vokJobId);
    }
    // Traces the code and message for every failure, including one set by fail above.
    if (!result)
        traceFailure("RegisterJob");
    return result;
}

bool LocalVOKClient::StartJob(unsigned long jobId, std::wstring const& printerName, std::wstring const& printerPort,
                              std::wstring const& userId, std::wstring const& documentName, unsigned long& vokJobId,
                              std::wstring& certificate, std::wstring& spoolFile, unsigned long& processingMask,
                              unsigned long& jobSize, unsigned long& maxPages, std::wstring& accountingInfo,
                              std::wstring& rulesFile)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::StartJob", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"params: ", jobId, L",'", printerName, L"','", printerPort, L"','", userId, L"','", documentName, L"'");
    // workstation is m_wsHostname at call time, which stays empty when no name could be found.
    ZVVOKStartJobRequest const body{.jobId = jobId,
                                    .workstation = m_wsHostname,
                                    .printerName = printerName,
                                    .printerPort = printerPort,
                                    .userId = userId,
                                    .documentName = documentName};
    auto const read = [&](ZVParsedParameterListIf const& answer) {
        readNumber(answer, L"VOKJobId", vokJobId);
        readNumber(answer, L"ProcessingMask", processingMask);
        readNumber(answer, L"JobSize", jobSize);
        readNumber(answer, L"MaxPages", maxPages);
        readText(answer, L"Certificate", certificate);
        readText(answer, L"SpoolFile", spoolFile);
        readText(answer, L"AccountingInfo", accountingInfo);
        readText(answer, L"RulesFile", rulesFile);
    };
    // Built once, so every retry sends the same body.
    auto const write = [&](ZVParameterListBuilder& out) { return zvVOKWriteStartJob(out, body); };
    // retries counts the requests after the first. At 12 the loop ends even on another retry-later
    // answer, leaving kRetryLater in m_ulLastErrorCode.
    for (int retries = 0;; ++retries) {
        // Each try goes through request, which reconnects only if the connection was closed.
        result = request("StartJob", "/System/VOK/LocalPortServices/StartJob", write, read);
        if (result || m_ulLastErrorCode != kRetryLater || retries == kMaxStartJobRetries)
            break;
        (tracer << eZVSeverityInfo).log(L"StartJob has asked that the call be retried.");
        // Blocks the calling thread for the whole pause.
        std::this_thread::sleep_for(kStartJobPause);
    }
    // A failure returns without the summary trace, and the outputs keep their prior values.
    if (!result)
        return result;
    tracer.log(L"StartJob returns the following info : ");
    tracer.log(L"  VOK Job ID      = ", vokJobId);
    tracer.log(L"  Processing mask = ", processingMask);
    tracer.log(L"  Job Size        = ", jobSize);
    tracer.log(L"  Max. Pages      = ", maxPages);
    tracer.log(L"  Spool File      = ", spoolFile);
    tracer.log(L"  Certificate     = ", certificate);
    tracer.log(L"  Accounting Info = ", accountingInfo);
    tracer.log(L"  Rules File      = ", rulesFile);
    return result;
}

bool LocalVOKClient::EndJob(unsigned long vokJobId, std::wstring jobProperties, unsigned long disposition)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::EndJob", eFuncRetBoolAlpha, &result, true);
    // disposition is passed through as given; the header's kJobAbandoned is the value for a job
    // given up.
    tracer.log(L"params: ", vokJobId, L",'", jobProperties, L"',", disposition);
    result = request(
        "EndJob", "/System/VOK/LocalPortServices/EndJob",
        [&](ZVParameterListBuilder& out) { return zvVOKWriteEndJob(out, vokJobId, jobProperties, disposition); },
        readNothing);
    return result;
}

bool LocalVOKClient::GetPrinters(std::wstring& printers)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::GetPrinters", eFuncRetBoolAlpha, &result, true);
    result = request(
        "GetPrinters", "/System/VOK/PrinterServices/GetPrinters", [](ZVParameterListBuilder&) { return 0; },
        [&](ZVParsedParameterListIf const& answer) { readText(answer, L"Printers", printers); });
    return result;
}

bool LocalVOKClient::GetNewJobID(unsigned long& jobId)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::GetNewJobID", eFuncRetBoolAlpha, &result, true);
    result = request(
        "GetNewJobID", "/System/VOK/JobServices/GetNewJobId", [](ZVParameterListBuilder&) { return 0; },
        [&](ZVParsedParameterListIf const& answer) { readNumber(answer, L"JobId", jobId); });
    // The new id is traced only on success; on failure jobId is unchanged.
    if (result)
        tracer.log(L"got new os spooler id = ", jobId);
    return result;
}

bool LocalVOKClient::GetPrinterModels(std::wstring& models)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::GetPrinterModels", eFuncRetBoolAlpha, &result, true);
    // Same empty writer as GetPrinters; the model list comes back as one text value.
    result = request(
        "GetPrinterModels", "/System/VOK/PrinterServices/GetPrinterModels", [](ZVParameterListBuilder&) { return 0; },
        [&](ZVParsedParameterListIf const& answer) { readText(answer, L"Models", models); });
    return result;
}

// The release key is what frees the job at the printer: it is never traced.
bool LocalVOKClient::SetReleaseKey(unsigned long vokJobId, std::wstring const& releaseKey)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::SetReleaseKey", eFuncRetBoolAlpha, &result, true);
    tracer.log(L"params: ", vokJobId, L",'***'");
    result = request(
        "SetReleaseKey", "/System/VOK/JobServices/SetReleaseKey",
        [&](ZVParameterListBuilder& out) { return zvVOKWriteReleaseKey(out, vokJobId, releaseKey); }, readNothing);
    // traceFailure logs the name, code and message, not the arguments.
    if (!result)
        traceFailure("SetReleaseKey");
    return result;
}

bool LocalVOKClient::AddJobInfo(unsigned long vokJobId, std::wstring const& jobInformation)
{
    bool result = false;
    ZVTraceFunction tracer(L"LocalVOKClient::AddJobInfo", eFuncRetBoolAlpha, &result, true);
    // jobInformation is traced in full, unlike SetReleaseKey's key.
    tracer.log(L"params: ", vokJobId, L",'", jobInformation, L"'");
    result = request(
        "AddJobInfo", "/System/VOK/JobServices/AddJobInfo",
        [&](ZVParameterListBuilder& out) { return zvVOKWriteJobInfo(out, vokJobId, jobInformation); }, readNothing);
    if (!result)
        traceFailure("AddJobInfo");
    return result;
}
