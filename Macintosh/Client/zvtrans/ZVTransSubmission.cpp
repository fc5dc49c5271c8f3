#include "ZVTransSubmission.h"

#include "zvCFStringUtils.h"

#include "SystemConfiguration.h"
#include "ZVCupsReporter.h"
#include "ZVCupsSignals.h"
#include "ZVFdIO.h"
#include "ZVPipe_LoginDialogue.h"
#include "ZVSignalWait.h"
#include "ZVTransErrorLine.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message that stands for any failure to reach the relay or the server.
CFStringRef const kUnableToContact = CFSTR("Unable to contact print server");
CFStringRef const kUserCancelled = CFSTR("User cancelled print job");

// A failed exchange tells more through its own result than through the
// 999 it leaves in retVal.
unsigned failureCode(unsigned result, unsigned retVal)
{
    return result != 0 ? result : retVal;
}

CFStringRef orEmpty(CFStringRef text)
{
    return text != nullptr ? text : CFSTR("");
}

// The relay refused the connection, or another account holds its port:
// nothing went out, so the server cannot have seen the request, and the
// relay may yet come.
bool relayNotReached(unsigned result)
{
    return result == kVOKJob_RelayConnectFailed || result == kVOKJob_RelayNotTrusted;
}

// Why the relay was not reached, for the job's status line.
std::string relayCause(unsigned result, CFStringRef refusal, ZVVOKJobPorts const& ports)
{
    std::string text;
    if (result == kVOKJob_RelayNotTrusted && zvGetUTF8String(refusal, text) && !text.empty())
        return text;
    return "nothing answers at " + std::string(ports.relayHost) + ":" + std::to_string(ports.relayPort);
}

// Secrets (release keys) and the job information never reach the trace:
// this form stands in for the job information.
std::string jobInfoForLog(CFDictionaryRef jobInfo)
{
    if (jobInfo == nullptr)
        return "NULL";
    return "{" + std::to_string(CFDictionaryGetCount(jobInfo)) + " entries}";
}

void traceLine(std::string const& line)
{
    zvErrorLog().Append(line);
}

// This machine's address towards the server, else its name: a new string.
CFStringRef copyWorkstation(ZVProtocol_VOK_Job& vok)
{
    CFStringRef address = nullptr;
    if (vok.zvConnectAndGetLocalIPAddress(address) != 0 || address == nullptr) {
        zvErrorLog().LogPrintf("vok.zvConnectAndGetLocalIPAddress() failed. Calling CSCopyMachineName().");
        address = zvCopyWorkstationName();
    }
    zvErrorLog().LogCFPrintf(CFSTR("workstation = '%@'."), address);
    return address;
}

} // namespace

CFStringRef zvCopyWorkstationName()
{
    return SCDynamicStoreCopyComputerName(nullptr, nullptr);
}

ZVTransSubmission::ZVTransSubmission(ZVCupsReporter const& reporter, ZVPipe_LoginDialogueIf& loginController,
                                     ZVVOKJobPorts const& ports, ZVTransJobNotes notes,
                                     ZVServiceWaitTiming const& relayWait, unsigned long cupsJobId)
    : m_reporter(reporter), m_loginController(loginController), m_attempt(notes.attempt), m_delivered(notes.delivered),
      m_ports(ports), m_relayWait(relayWait), m_cupsJobId(cupsJobId)
{
}

ZVTransJobEnd ZVTransSubmission::WriteJob(std::FILE* file, CFStringRef server, CFStringRef printer,
                                          ZVPipe_LoginAnswer const& login)
{
    zvErrorLog().LogCFPrintf(CFSTR("WriteJob( %#010lx, %ld, '%@', '%@', '%@', '%@', '%@', '%s', %s )"),
                             reinterpret_cast<unsigned long>(file), static_cast<long>(login.jobKey), server, printer,
                             login.account.get(), login.accountType.get(), login.document.get(),
                             jobInfoForLog(login.combinedJobInfo.get()).c_str(), login.costPreview ? "true" : "false");
    ZVProtocol_VOK_Job vok(server, m_ports);
    unsigned vokJobId = 0;
    if (std::optional<ZVTransJobEnd> const ended = StartJob(vok, printer, login, vokJobId))
        return *ended;
    EndEarlierAttempt(vok, zvUTF8Text(server), vokJobId);
    SendJobDetails(vok, vokJobId, login);
    unsigned long total = 0;
    UploadEnd const end = Upload(file, vok, vokJobId, total);
    zvErrorLog().LogPrintf("    WriteJob: Job Sent - %ld bytes, cancel = %s, gError = %ld", static_cast<long>(total),
                           end == UploadEnd::Complete ? "false" : "true", static_cast<long>(gError));
    ZVTransJobEnd const outcome = FinishJob(vok, vokJobId, login.jobKey, end);
    // The server job of a held job may still be open, its relay lost: the
    // run that releases the job cancels it first.
    if (outcome != ZVTransJobEnd::Held)
        m_attempt.forget();
    return outcome;
}

// A run of this job that cupsd killed left its server job open: it is
// cancelled there before this run's job is noted in its place.
void ZVTransSubmission::EndEarlierAttempt(ZVProtocol_VOK_Job& vok, std::string const& server, unsigned vokJobId)
{
    if (std::optional<unsigned> const earlier = m_attempt.earlier(server); earlier && *earlier != vokJobId) {
        zvErrorLog().LogPrintf("Cancelling job %u of an earlier run of this job at the server.", *earlier);
        unsigned retVal = 0;
        CFStringRef message = nullptr;
        unsigned const result = vok.EndJob(*earlier, true, retVal, message);
        zvCFRef const owner(zvCFAssume, message);
        zvErrorLog().LogPrintf("EndJob of the earlier run: result %u, RetVal %u.", result, retVal);
    }
    if (!m_attempt.note(server, vokJobId))
        zvErrorLog().LogPrintf("No note of this run's server job at '%s'.", m_attempt.path().c_str());
}

std::optional<ZVTransJobEnd> ZVTransSubmission::StartJob(ZVProtocol_VOK_Job& vok, CFStringRef printer,
                                                         ZVPipe_LoginAnswer const& login, unsigned& vokJobId)
{
    zvCFRef const workstation(zvCFAssume, copyWorkstation(vok));
    unsigned result = 0;
    unsigned retVal = 0;
    zvCFRef<CFStringRef> message;
    ZVServiceWait wait(m_reporter, kTransRelayService, traceLine, m_relayWait);
    ZVServiceWaitEnd const end = wait.Until([&](std::string& cause) {
        CFStringRef answer = nullptr;
        result = vok.StartJob(printer, login.account.get(), login.accountType.get(), login.document.get(),
                              workstation.get(), login.costPreview, retVal, answer, vokJobId);
        message = zvCFRef(zvCFAssume, answer);
        if (gError != 0 || !relayNotReached(result))
            return true;
        cause = relayCause(result, message.get(), m_ports);
        return false;
    });
    // A cancel ended the relay's wait or an attempt: not a failure of the relay.
    if (end == ZVServiceWaitEnd::kCancelled || gError != 0) {
        m_loginController.SendJobCancel(login.jobKey, 0, kUserCancelled);
        return ZVTransJobEnd::Cancelled;
    }
    if (end == ZVServiceWaitEnd::kGaveUp) {
        zvErrorLog().LogPrintf("The relay did not answer within the wait's limit: the job is held.");
        std::string const line = wait.HeldLine(m_cupsJobId);
        m_reporter.Error(line);
        // The last attempt's code says why the relay was not reached.
        zvCFRef const text(zvCFAssume, CFStringCreateWithCString(nullptr, line.c_str(), kCFStringEncodingUTF8));
        m_loginController.SendJobCancel(login.jobKey, result, text.get());
        return ZVTransJobEnd::Held;
    }
    return StartAnswered(vok, login.jobKey, result, retVal, std::move(message), vokJobId);
}

std::optional<ZVTransJobEnd> ZVTransSubmission::StartAnswered(ZVProtocol_VOK_Job const& vok, unsigned jobKey,
                                                              unsigned result, unsigned retVal,
                                                              zvCFRef<CFStringRef> message, unsigned vokJobId)
{
    if (result != 0) {
        // The relay was lost with the request: the server may have started
        // a job that no one can name, but a run of it again prints it once.
        zvErrorLog().LogPrintf("Unable to contact the VOK server through the relay - Error %u", result);
        Fail(jobKey, result, message ? message.get() : kUnableToContact, HeldText());
        return ZVTransJobEnd::Held;
    }
    if (retVal == 0 && vokJobId == 0) {
        // Without a job id no later request could name the job.
        message = zvCFRef(zvCFAssume, CFSTR("The print server gave no job id"));
        retVal = 999;
    }
    if (retVal == 0)
        return std::nullopt;
    m_loginController.SendJobCancel(jobKey, retVal, orEmpty(message.get()));
    CFStringRef line = message.release();
    // A server out of the relay's reach may be back for a run of the job
    // again; the server's own refusal is this job's: it ends this job, not
    // the queue.
    bool const held = vok.LastAnsweredByRelay();
    HandleErrorCode(m_reporter, retVal, line, "The print server did not accept the print job",
                    held ? HeldText() : std::string());
    return held ? ZVTransJobEnd::Held : ZVTransJobEnd::Ended;
}

void ZVTransSubmission::SendJobDetails(ZVProtocol_VOK_Job& vok, unsigned vokJobId, ZVPipe_LoginAnswer const& login)
{
    m_loginController.SendJobId(login.jobKey, vokJobId);
    unsigned retVal = 0;
    CFStringRef message = nullptr;
    if (login.releaseKey && CFStringGetLength(login.releaseKey.get()) > 0) {
        unsigned const result = vok.SetReleaseKey(vokJobId, login.releaseKey.get(), retVal, message);
        Report(result, retVal, message, "The print server did not take the release key");
    }
    if (login.combinedJobInfo) {
        unsigned const result = vok.AddJobInfo(vokJobId, login.combinedJobInfo.get(), retVal, message);
        Report(result, retVal, message, "The print server did not take the job information");
    }
}

ZVTransSubmission::UploadEnd ZVTransSubmission::Upload(std::FILE* file, ZVProtocol_VOK_Job& vok, unsigned vokJobId,
                                                       unsigned long& total)
{
    int const fd = ::fileno(file);
    // Print data from a filter that stalls must not make the job deaf to a
    // cancel: each of its reads waits through the self-pipe. A regular file
    // never stalls: it is read without the wait, many requests' worth at a
    // time, sparing system calls that each request would otherwise cost.
    struct stat info = {};
    bool const mayStall = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    std::size_t const size = mayStall ? kTransBufferSize : kTransFileReadSize;
    auto const buffer = std::make_unique<char[]>(size);
    for (;;) {
        if (gError != 0)
            return UploadEnd::Cancelled;
        ZVReadResult const read =
            mayStall ? zvReadAllUnlessSignalled(fd, buffer.get(), size) : zvReadAll(fd, buffer.get(), size);
        if (read.end == ZVReadEnd::kSignalled)
            return UploadEnd::Cancelled;
        if (read.end == ZVReadEnd::kFailed) {
            // A read error must end the job: the data after it cannot be had.
            m_lastFailure = errno != 0 ? static_cast<unsigned>(errno) : EIO;
            return UploadEnd::ReadFailed;
        }
        if (read.count == 0)
            return UploadEnd::Complete;
        if (UploadEnd const end = SendRead(vok, vokJobId, buffer.get(), read.count, total); end != UploadEnd::Complete)
            return end;
    }
}

// What one read gave, in requests of at most kTransBufferSize bytes.
ZVTransSubmission::UploadEnd ZVTransSubmission::SendRead(ZVProtocol_VOK_Job& vok, unsigned vokJobId, char const* data,
                                                         std::size_t count, unsigned long& total)
{
    for (std::size_t sent = 0; sent < count;) {
        auto const length = static_cast<unsigned>(std::min<std::size_t>(count - sent, kTransBufferSize));
        total += length;
        if (gError != 0)
            return UploadEnd::Cancelled;
        if (UploadEnd const end = SendBuffer(vok, vokJobId, length, data + sent); end != UploadEnd::Complete)
            return end;
        sent += length;
    }
    return UploadEnd::Complete;
}

// A buffer is sent again only when its request did not get through or the
// server refused it; a request whose answer was lost may have been stored,
// and a second copy would corrupt the job.
ZVTransSubmission::UploadEnd ZVTransSubmission::SendBuffer(ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned length,
                                                           char const* data)
{
    for (int attempt = 1; attempt <= kTransBufferAttempts; ++attempt) {
        unsigned retVal = 0;
        CFStringRef message = nullptr;
        unsigned const result = vok.WriteJob(vokJobId, length, data, retVal, message);
        unsigned const code = failureCode(result, retVal);
        // A cancel ends the exchange it lands in, answer or not; that is no
        // error of the server's.
        if (code != 0 && gError != 0)
            return UploadEnd::Cancelled;
        HandleErrorCode(m_reporter, code, message, "The print server did not take print job data");
        if (code == 0)
            return UploadEnd::Complete;
        m_lastFailure = code;
        if (vok.LastAnswerLost())
            return UploadEnd::BufferFailed;
    }
    return UploadEnd::BufferFailed;
}

ZVTransJobEnd ZVTransSubmission::FinishJob(ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned jobKey, UploadEnd end)
{
    if (end == UploadEnd::Cancelled)
        m_loginController.SendJobCancel(jobKey, 0, kUserCancelled);
    // A cancel has been acted on by now; the relay must still hear that the
    // job ended, so its waits block again (a second SIGTERM ends them).
    zvSignalWakeClear();
    unsigned retVal = 0;
    CFStringRef message = nullptr;
    unsigned const result = vok.EndJob(vokJobId, end != UploadEnd::Complete, retVal, message);
    // The server took the whole job: noted before anything else can fail.
    if (end == UploadEnd::Complete && failureCode(result, retVal) == 0 && !m_delivered.noteDelivered())
        zvErrorLog().LogPrintf("The job's delivery could not be noted.");
    Report(result, retVal, message, "The print server did not end the print job");
    // The job's own line comes last: it is the one its queue shows.
    return EndOfUpload(jobKey, end);
}

ZVTransJobEnd ZVTransSubmission::EndOfUpload(unsigned jobKey, UploadEnd end)
{
    switch (end) {
    case UploadEnd::Complete:
        return ZVTransJobEnd::Sent;
    case UploadEnd::Cancelled:
        return ZVTransJobEnd::Cancelled;
    case UploadEnd::BufferFailed:
        // The server or the relay may take the data again later.
        Fail(jobKey, m_lastFailure, CFSTR("Unable to send print job data to print server"), HeldText());
        return ZVTransJobEnd::Held;
    case UploadEnd::ReadFailed:
        Fail(jobKey, m_lastFailure, CFSTR("Unable to read print job data"));
        break;
    }
    return ZVTransJobEnd::Failed;
}

void ZVTransSubmission::Fail(unsigned jobKey, unsigned code, CFStringRef text, std::string_view after)
{
    CFStringRef line = CFStringCreateCopy(nullptr, text);
    HandleErrorCode(m_reporter, code, line, "The print job failed", after);
    m_loginController.SendJobCancel(jobKey, code, text);
}

std::string ZVTransSubmission::HeldText() const
{
    return ". The job is held: " + zvReleaseHeldJobText(m_cupsJobId);
}

void ZVTransSubmission::Report(unsigned result, unsigned retVal, CFStringRef& message, char const* failure)
{
    HandleErrorCode(m_reporter, failureCode(result, retVal), message, failure);
}
