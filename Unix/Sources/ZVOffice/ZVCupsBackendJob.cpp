// The job road of the capture backend: print file, GUID, daemon, then the
// tracked upload or the passthrough copy, and how the job ends for CUPS.
#include "LocalVOKClient.h"
#include "VokRESTJobSubmitter.h"
#include "ZVBackendTrace.h"
#include "ZVCupsBackend.h"
#include "ZVDocumentNameKeys.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVUUID.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The upload's piece size.
constexpr std::size_t kUploadPiece = 0x40000;

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

} // namespace

long ZVCupsBackend::RunJob()
{
    ScopedFile opened;
    if (!m_wstrPrintFile.empty()) {
        opened.reset(std::fopen(W2Astring(m_wstrPrintFile).c_str(), "r"));
        if (!opened) {
            int const error = errno;
            ZVTrace tracer(true);
            zvTraceRecord(tracer, L"Failed to open file '", m_wstrPrintFile,
                          L"' specified on command line due to error ", error);
            return EndWithFailure();
        }
    }
    return EndWithResult(RunOpenedJob(opened ? opened.get() : stdin));
}

ZVCupsBackend::JobEnd ZVCupsBackend::RunOpenedJob(FILE* file)
{
    ZVTrace tracer(true);
    try {
        zvGetUUID(m_wstrJobGUID);
        std::wstring workstation;
        LookupLocalHostname(workstation);
        if (workstation.empty()) {
            zvTraceRecord(tracer, L"Failed to get local host name");
            return JobEnd::kFailed;
        }
        return TrackJob(file, workstation);
    } catch (VokPassthroughPrinter const&) {
        zvTraceRecord(tracer, L"Tracking mode is passthrough -- sending job directly to printer");
        if (SendJobToPrinter(file))
            return JobEnd::kDone;
        return m_iReadError != 0 ? ReadFailed() : JobEnd::kFailed;
    } catch (std::exception const& e) {
        zvTraceRecord(tracer, L"Exception caught: ", A2Wstring(e.what()));
        return JobEnd::kFailed;
    }
}

ZVCupsBackend::JobEnd ZVCupsBackend::TrackJob(FILE* file, std::wstring const& workstation)
{
    ZVTrace tracer(true);
    LocalVOKClient client("127.0.0.1");
    if (!client.Connect()) {
        zvTraceRecord(tracer, L"Can't connect to TEB.");
        return JobEnd::kFailed;
    }
    client.m_wsHostname = workstation;
    std::wstring const printerUri = PrinterURI();
    VokRESTJobSubmitter submitter(m_wsPrinterName, m_wsPrinterName, printerUri, workstation);
    long const talked = zvTalk2LoginController(client);
    if (talked == kLoginCancelled)
        return JobEnd::kCancelled;
    if (talked != kLoginProceed) {
        zvTraceRecord(tracer, L"zvTalk2LoginController() failed. lErr=", talked);
        return JobEnd::kFailed;
    }
    m_reporter.Info("Sending job data");
    submitter.StartJob(m_wstrDocumentTitle, m_wstrJobGUID, m_wsPrinterName, m_wsPrinterName, printerUri, workstation,
                       m_ulSpoolerJobId, workstation, m_wstrUserName);
    return UploadJob(submitter, file);
}

// The end mark goes only behind data that was read whole: a job cut short
// by a read error is never handed on as complete.
ZVCupsBackend::JobEnd ZVCupsBackend::UploadJob(VokRESTJobSubmitter& submitter, FILE* file)
{
    ZVTrace tracer(true);
    std::vector<unsigned char> piece(kUploadPiece);
    unsigned long long total = 0;
    std::size_t count = 0;
    while ((count = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
        zvTraceRecord(tracer, L"sending nBytes = ", count);
        submitter.WriteJobData(piece.data(), static_cast<long>(count));
        total += count;
    }
    if (std::ferror(file)) {
        m_iReadError = errno != 0 ? errno : EIO;
        return ReadFailed();
    }
    submitter.EndJob();
    zvTraceRecord(tracer, L"stTotalBytesSent = ", total);
    return JobEnd::kDone;
}

// Only CUPS learns of it: a tracked job's upload starts after
// "Command_JobDone", when the login controller has closed the pipe.
ZVCupsBackend::JobEnd ZVCupsBackend::ReadFailed()
{
    std::string const text = std::string("Can't read the print data: ") + std::strerror(m_iReadError);
    ZVTrace tracer(true);
    zvTraceRecord(tracer, A2Wstring(text));
    m_reporter.Error(text);
    return JobEnd::kReadFailed;
}

// Address, port and queue as the device URI gave them, not encoded again.
std::wstring ZVCupsBackend::PrinterURI() const
{
    if (!m_wstrQueueName.empty())
        return L"lpd://" + m_wstrPrinterIPAddres + L":" + m_wstrPrinterPort + L"/" + m_wstrQueueName;
    return L"socket://" + m_wstrPrinterIPAddres + L":" + m_wstrPrinterPort;
}

void ZVCupsBackend::ParseGUIDFromDocumentName(std::wstring& guid)
{
    guid.clear();
    ZVDocumentKeyPairs keys;
    std::wstring plainName;
    if (!extractKeyPairsFromDocumentName(m_wstrDocumentTitle, keys, plainName))
        return;
    if (auto const found = keys.find(L"VNTJobGUID"); found != keys.end())
        guid = found->second;
}

long ZVCupsBackend::EndWithResult(JobEnd end)
{
    switch (end) {
    case JobEnd::kDone:
    case JobEnd::kCancelled: {
        ZVTrace tracer(true);
        zvTraceRecord(tracer, L"ZVCupsBackend::Run returns : 0");
        return 0;
    }
    case JobEnd::kReadFailed:
        return EndWithFailure(1);
    case JobEnd::kFailed:
        break;
    }
    return EndWithFailure();
}

long ZVCupsBackend::EndWithFailure(long result)
{
    ZVTrace tracer(true);
    zvTraceRecord(tracer, L"ZVCupsBackend::Run returns : ", result);
    m_reporter.Error("Unable to print job to printer");
    return result;
}
