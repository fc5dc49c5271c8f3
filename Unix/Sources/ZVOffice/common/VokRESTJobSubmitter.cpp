/*
 * Drives the local daemon's REST interface for one job through a single request client.
 * Construction connects, POSTs the printer to /inputqueue, follows the returned Location to GET
 * the queue, and retries that GET on 503 through the pause in VokRESTWaits; a passthrough answer
 * throws VokPassthroughPrinter out of the constructor. PrepareForJob builds the metadata JSON and
 * document paths that StartJob, WriteJobData and EndJob then use in that order, each content PUT
 * carrying the running byte offset. Every request passes through Send, which throws a loopback
 * refusal before its error code is returned.
 */
#include "VokRESTJobSubmitter.h"

#include "VokInputQueueAnswer.h"
#include "ZVCupsSignals.h"
#include "ZVKumiroConnectionParameters.h"
#include "ZVKumiroSyncGetToMemory.h"
#include "ZVLoopbackGuard.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVResultCodes.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr char kDaemonHost[] = "127.0.0.1";
constexpr unsigned short kDaemonPort = 2938;
// Passed to each DoRequest call, so it bounds every single request, not the whole exchange.
constexpr unsigned long kRequestTimeoutSeconds = 15;
// Pause between input-queue GETs answered with 503; with the default limit of 300 answers the
// waiting adds up to at most 299 pauses.
constexpr std::chrono::milliseconds kNotReadyPause{1000};
constexpr unsigned long kServiceUnavailable = 503;
constexpr unsigned long kSeeOther = 303;
constexpr ZVSeverity kFailure = ZVSeverity(7);

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The value goes through W2Astring and its length is passed explicitly, so the text is not cut at
// an embedded NUL.
void putString(JsonWriter& writer, char const* name, std::wstring const& value)
{
    std::string const text = W2Astring(value);
    writer.Key(name);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Returns the JSON text only once the writer holds one whole root value; an object left open, say
// by a missing EndObject, is a coding error thrown as std::logic_error naming the caller through
// where.
std::string completed(ZVTrace& scope, JsonWriter const& writer, rapidjson::StringBuffer const& buffer,
                      char const* where)
{
    if (!writer.IsComplete()) {
        (scope << kFailure).log(L"Incomplete JSON constructed.");
        throw std::logic_error(std::string("Incomplete JSON constructed in VokRESTJobSubmitter_Impl::") + where);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A connection that found another account's socket on the daemon's port
// ends the job at once with the line that names the holder: no retry can
// make that socket the daemon's.
void throwIfRefused()
{
    // An empty text means there is no refusal to report, and the caller goes on to its own error
    // handling.
    std::string const refusal = zvTakeLoopbackRefusal();
    if (refusal.empty())
        return;
    ZVTrace scope(true);
    (scope << kFailure).log(A2Wstring(refusal));
    throw std::runtime_error(refusal);
}

void sleepUnlessSignalled(std::chrono::milliseconds time)
{
    zvSignalAwareSleep(time);
}

} // namespace

char const* VokPassthroughPrinter::what() const noexcept
{
    return "VokPassthroughPrinter";
}

// Both info structs only borrow the caller's strings: they must outlive the call they are passed
// to, and the impl copies into its own members whatever it keeps.
struct VokPrinterInfo
{
    std::wstring const& portName;
    std::wstring const& printerName;
    std::wstring const& printerUri;
    std::wstring const& serverName;
};

struct VokJobInfo
{
    std::wstring const& documentName;
    std::wstring const& jobGuid;
    std::wstring const& portName;
    std::wstring const& printerName;
    std::wstring const& printerUri;
    std::wstring const& printServer;
    // Written as a 32-bit JSON number, so where unsigned long is 64 bits only its low 32 bits
    // reach the daemon.
    unsigned long spoolerId;
    std::wstring const& submittingClientName;
    std::wstring const& user;
};

class VokRESTJobSubmitter_Impl
{
public:
    VokRESTJobSubmitter_Impl(VokPrinterInfo const& printer, VokJobInfo const* job, ZVKumiroSyncConnectionPoolIf* pool,
                             VokRESTWaits const& waits);

    void PrepareForJob(ZVTrace& scope, VokJobInfo const& job);
    void StartJob(ZVTrace& scope);
    void WriteJobData(unsigned char const* data, long length);
    void EndJob();

private:
    void Connect(ZVTrace& scope, ZVKumiroSyncConnectionPoolIf* pool);
    std::string RegisterPrinter(ZVTrace& scope, VokPrinterInfo const& printer);
    void CheckTrackingMode(ZVTrace& scope, std::string const& queuePath);
    bool WaitForQueue(ZVTrace& scope, unsigned long& notReady);
    [[noreturn]] void QueueRequestFailed(ZVTrace& scope, std::string const& queuePath, unsigned long code);
    unsigned long Put(std::string const& path, unsigned long length, void* body);
    unsigned long Send(char const* method, std::string const& path, unsigned long length, void* body);

    ZVKumiroSyncGetToMemory m_client;
    std::string m_strJobMetadataJSON;
    std::string m_metadataPath;
    std::string m_contentPath;
    // Bytes of content the daemon has accepted so far; it is the offset of the next piece and of
    // the end mark.
    unsigned long m_offset = 0;
    VokRESTWaits m_waits;
};

VokRESTJobSubmitter_Impl::VokRESTJobSubmitter_Impl(VokPrinterInfo const& printer, VokJobInfo const* job,
                                                   ZVKumiroSyncConnectionPoolIf* pool, VokRESTWaits const& waits)
    : m_waits(waits)
{
    // An empty pause is replaced by the signal-aware sleep, so WaitForQueue can always call it.
    if (!m_waits.pause)
        m_waits.pause = sleepUnlessSignalled;
    ZVTraceFunction scope(job == nullptr ? L"VokRESTJobSubmitter_Impl::VokRESTJobSubmitter_Impl(dev_info)"
                                         : L"VokRESTJobSubmitter_Impl::VokRESTJobSubmitter_Impl",
                          eFuncRetVoid, nullptr, true);
    // Registration needs the connection and yields the queue path the mode check reads; only after
    // a track answer is the job metadata prepared, so a throw at any step leaves no submitter.
    Connect(scope, pool);
    CheckTrackingMode(scope, RegisterPrinter(scope, printer));
    if (job != nullptr)
        PrepareForJob(scope, *job);
}

// Every connection to the daemon's port, the reconnects of the request
// client included, must reach a socket held by root or a service account:
// the guard checks each before a byte goes out.
void VokRESTJobSubmitter_Impl::Connect(ZVTrace& scope, ZVKumiroSyncConnectionPoolIf* pool)
{
    zvPipeGuardLocalService(kDaemonPort);
    ZVKumiroConnectionParameters settings(kDaemonHost, kDaemonPort);
    settings.EnableSSL(true)
        .UseTLSProtocolUpgrade(false)
        .DisableDefaultCertChecks(true)
        .EnableTracing(true)
        .AuthenticationProtocols(0);
    // A refusal found while connecting is thrown with its own text; any other nonzero code becomes
    // the generic connect error below.
    unsigned long const code = m_client.Initialize(settings, pool);
    if (code == 0)
        return;
    throwIfRefused();
    (scope << kFailure).log(L"Failed to connect to VOK on localhost due to error ", code);
    throw std::runtime_error("Cannot connect to VOK on localhost.");
}

std::string VokRESTJobSubmitter_Impl::RegisterPrinter(ZVTrace& scope, VokPrinterInfo const& printer)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    putString(writer, "ServerName", printer.serverName);
    putString(writer, "Name", printer.printerName);
    putString(writer, "PortName", printer.portName);
    putString(writer, "URI", printer.printerUri);
    writer.EndObject();
    std::string body = completed(scope, writer, buffer, "RegisterPrinter");
    scope.log(L"strInputQueue_JSON = ", A2Wstring(body));

    // Location is asked for before the request goes out, so the header can be read back below.
    m_client.AddRequestHeader("Content-Type", "application/json");
    m_client.RegisterForResponseHeader("Location");
    unsigned long const code = Send("POST", "/inputqueue", body.size(), body.data());
    // Two outcomes count as success: code 0, or an HTTP failure whose status is 303 because the
    // queue already exists; both must still carry the Location that CheckTrackingMode requests.
    if (code == eRC_HttpStatusNotOK && m_client.GetResponseCode() == kSeeOther) {
        scope.log(L"Printer already registered.");
    } else if (code != 0) {
        (scope << kFailure).log(L"Printer registration failed due to error ", code);
        throw std::runtime_error("Printer registration request failed.");
    }
    std::string location;
    if (!m_client.GetResponseHeader("Location", location)) {
        (scope << kFailure).log(L"Printer registration response did not contain a Location header.");
        throw std::runtime_error("Printer registration response did not contain a Location header.");
    }
    return location;
}

void VokRESTJobSubmitter_Impl::CheckTrackingMode(ZVTrace& scope, std::string const& queuePath)
{
    unsigned long notReady = 0;
    unsigned long code = 0;
    // The GET repeats only while the answer is HTTP 503 and WaitForQueue allows another try; any
    // other failure, or a 503 once waiting stops, ends in QueueRequestFailed.
    do {
        code = Send("GET", queuePath, 0, nullptr);
    } while (code == eRC_HttpStatusNotOK && m_client.GetResponseCode() == kServiceUnavailable &&
             WaitForQueue(scope, notReady));
    if (code != 0)
        QueueRequestFailed(scope, queuePath, code);
    char const* const body = m_client.GetResponseData();
    unsigned long const length = m_client.GetResponseDataSize();
    // Parse failures are logged and rethrown unchanged; the body is logged only when there is one,
    // since zvReadTrackingMode throws on an empty body anyway.
    try {
        if (length != 0)
            scope.log(L"strInputQueueResponse = ", A2Wstring(std::string(body, length)));
        if (zvReadTrackingMode(body, length) == VokTrackingMode::kTrack)
            return;
    } catch (std::runtime_error const& failure) {
        (scope << kFailure).log(A2Wstring(failure.what()));
        throw;
    }
    scope.log(L"Tracking mode is passthrough -- throwing passthrough mode exception.");
    // Thrown outside the try, so it is not logged as a failure; it leaves the constructor and no
    // submitter is built.
    throw VokPassthroughPrinter();
}

// A daemon that stays unready, or a job cancelled meanwhile, must not hold
// the backend for ever: the wait ends at the answer limit or on SIGTERM.
bool VokRESTJobSubmitter_Impl::WaitForQueue(ZVTrace& scope, unsigned long& notReady)
{
    // notReady counts 503 answers including the current one: with notReadyLimit 3 the first two
    // each cause a pause and the third returns false without one, and a limit of 0 or 1 gives up
    // at once. A pending cancel also ends the wait.
    if (++notReady >= m_waits.notReadyLimit || gError != 0)
        return false;
    scope.log(L"Get input queue request returned HTTP status 503.  Sleeping for a second then retrying.");
    m_waits.pause(kNotReadyPause);
    // Checked again because the pause may have ended early on the cancel.
    return gError == 0;
}

void VokRESTJobSubmitter_Impl::QueueRequestFailed(ZVTrace& scope, std::string const& queuePath, unsigned long code)
{
    (scope << kFailure).log(L"Get input queue request for '", A2Wstring(queuePath), L"' failed due to error ", code);
    throw std::runtime_error("Get input queue request failed.");
}

void VokRESTJobSubmitter_Impl::PrepareForJob(ZVTrace& scope, VokJobInfo const& job)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    putString(writer, "documentname", job.documentName);
    putString(writer, "guid", job.jobGuid);
    putString(writer, "portname", job.portName);
    putString(writer, "printername", job.printerName);
    putString(writer, "printeruri", job.printerUri);
    putString(writer, "printserver", job.printServer);
    writer.Key("spoolerid");
    writer.Uint(static_cast<std::uint32_t>(job.spoolerId));
    putString(writer, "submittingclientname", job.submittingClientName);
    putString(writer, "user", job.user);
    writer.EndObject();
    m_strJobMetadataJSON = completed(scope, writer, buffer, "PrepareForJob");
    // The guid is put into the paths as converted: for guid abc they become
    // /api/documents/abc/metadata/1.0 and /api/documents/abc/content/1.0.
    std::string const documents = "/api/documents/" + W2Astring(job.jobGuid);
    m_metadataPath = documents + "/metadata/1.0";
    m_contentPath = documents + "/content/1.0";
    scope.log(L"m_strJobMetadataJSON = ", A2Wstring(m_strJobMetadataJSON));
    scope.log(L"strJobMetaData_URI = ", A2Wstring(m_metadataPath));
}

void VokRESTJobSubmitter_Impl::StartJob(ZVTrace& scope)
{
    m_client.AddRequestHeader("Content-Type", "application/json");
    unsigned long const code = Put(m_metadataPath, m_strJobMetadataJSON.size(), m_strJobMetadataJSON.data());
    if (code == 0)
        return;
    (scope << kFailure).log(L"Job metadata submission failed due to error ", code);
    throw std::runtime_error("Error when submitting job metadata.");
}

void VokRESTJobSubmitter_Impl::WriteJobData(unsigned char const* data, long length)
{
    ZVTraceFunction scope(L"VokRESTJobSubmitter_Impl::WriteJobData", eFuncRetVoid, nullptr, true);
    // The request client only reads the body it is given.
    unsigned long const code = Put(m_contentPath + "?offset=" + std::to_string(m_offset),
                                   static_cast<unsigned long>(length), const_cast<unsigned char*>(data));
    if (code != 0) {
        (scope << kFailure).log(L"Job content submission failed due to error ", code);
        throw std::runtime_error("Error when submitting job data.");
    }
    // Advanced only after a successful PUT, so after a throw the offset still names the first byte
    // the daemon has not accepted.
    m_offset += static_cast<unsigned long>(length);
}

void VokRESTJobSubmitter_Impl::EndJob()
{
    ZVTraceFunction scope(L"VokRESTJobSubmitter_Impl::EndJob", eFuncRetVoid, nullptr, true);
    // An empty body at the final offset marks the end; it must follow the last WriteJobData for
    // the offset to equal the total sent.
    unsigned long const code = Put(m_contentPath + "?offset=" + std::to_string(m_offset) + "&EOF", 0, nullptr);
    if (code == 0)
        return;
    (scope << kFailure).log(L"Job content submission (EOJ) failed due to error ", code);
    throw std::runtime_error("Error when submitting end of job data.");
}

unsigned long VokRESTJobSubmitter_Impl::Put(std::string const& path, unsigned long length, void* body)
{
    return Send("PUT", path, length, body);
}

unsigned long VokRESTJobSubmitter_Impl::Send(char const* method, std::string const& path, unsigned long length,
                                             void* body)
{
    // Every request goes through here, so each failed one is checked for a loopback refusal,
    // thrown as its own std::runtime_error before the caller sees the code.
    unsigned long const code = m_client.DoRequest(method, path.c_str(), length, body, false, kRequestTimeoutSeconds);
    if (code != 0)
        throwIfRefused();
    return code;
}

// ---------------------------------------------------------------------------

VokRESTJobSubmitter::VokRESTJobSubmitter(std::wstring const& portName, std::wstring const& printerName,
                                         std::wstring const& printerUri, std::wstring const& serverName,
                                         ZVKumiroSyncConnectionPoolIf* pool, VokRESTWaits const& waits)
    : m_impl(new VokRESTJobSubmitter_Impl({portName, printerName, printerUri, serverName}, nullptr, pool, waits))
{
}

VokRESTJobSubmitter::VokRESTJobSubmitter(std::wstring const& documentName, std::wstring const& jobGuid,
                                         std::wstring const& portName, std::wstring const& printerName,
                                         std::wstring const& printerUri, std::wstring const& printServer,
                                         unsigned long spoolerId, std::wstring const& submittingClientName,
                                         std::wstring const& user, ZVKumiroSyncConnectionPoolIf* pool,
                                         VokRESTWaits const& waits)
{
    // printServer doubles as the registration's server name; this local may end with the
    // constructor because the impl copies what it keeps.
    VokJobInfo const job{documentName,         jobGuid, portName, printerName, printerUri, printServer, spoolerId,
                         submittingClientName, user};
    m_impl = new VokRESTJobSubmitter_Impl({portName, printerName, printerUri, printServer}, &job, pool, waits);
}

VokRESTJobSubmitter::~VokRESTJobSubmitter()
{
    delete m_impl;
}

void VokRESTJobSubmitter::StartJob()
{
    ZVTraceFunction scope(L"VokRESTJobSubmitter_Impl::StartJob", eFuncRetVoid, nullptr, true);
    m_impl->StartJob(scope);
}

void VokRESTJobSubmitter::StartJob(std::wstring const& documentName, std::wstring const& jobGuid,
                                   std::wstring const& portName, std::wstring const& printerName,
                                   std::wstring const& printerUri, std::wstring const& printServer,
                                   unsigned long spoolerId, std::wstring const& submittingClientName,
                                   std::wstring const& user)
{
    ZVTraceFunction scope(L"VokRESTJobSubmitter_Impl::StartJob(prep)", eFuncRetVoid, nullptr, true);
    m_impl->PrepareForJob(scope, {documentName, jobGuid, portName, printerName, printerUri, printServer, spoolerId,
                                  submittingClientName, user});
    m_impl->StartJob(scope);
}

void VokRESTJobSubmitter::WriteJobData(unsigned char const* data, long length)
{
    m_impl->WriteJobData(data, length);
}

void VokRESTJobSubmitter::EndJob()
{
    m_impl->EndJob();
}
