#pragma once
// Submission of one job to its routing server through the relay: start
// job, job id to the login controller, release key, job information, the
// print data in buffers of at most kTransBufferSize bytes, end job. A relay
// that refuses the connection, or whose port another account holds, is
// waited for inside the job before the start (ZVServiceWait.h): nothing
// can have reached the server then. Error lines go to the CUPS status
// stream. The cancel code (gError) is read between buffers, and a cancel
// also ends the relay's wait and a read of the print data that waits for
// its writer. Single-threaded; every step blocks.
#include "ZVBackendAttempt.h"
#include "ZVDeliveredJobNote.h"
#include "ZVProtocol_VOK_Job.h"
#include "ZVServiceWait.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

class ZVCupsReporter;
class ZVPipe_LoginDialogueIf;
struct ZVPipe_LoginAnswer;

inline constexpr unsigned kTransBufferSize = 32768;
// How much of a regular file one read takes: whole requests' worth.
inline constexpr std::size_t kTransFileReadSize = 8 * kTransBufferSize;
// How often one buffer is sent while the server refuses it or the request
// does not get through to it.
inline constexpr int kTransBufferAttempts = 3;

// What is waited for before the start.
inline constexpr char kTransRelayService[] = "the local shared-engine service";

enum class ZVTransJobEnd
{
    Sent,      // every byte reached the server and the job was ended
    Cancelled, // SIGTERM: the job was ended on the server with the cancel flag, or never started there
    // A run of it again can print it: the relay did not answer within the
    // wait's limit, was lost while the job went out, or the server did not
    // take its data (the server job is then ended with the cancel flag,
    // where the relay still takes that).
    Held,
    // It cannot print as it is: the server refused to start it. (A start
    // the relay answered itself, the server out of its reach, is held.)
    Ended,
    // Its print data could not be read: the spool or the disk under it,
    // which the administrator mends.
    Failed,
};

// The job's notes a submission writes: its server job's and its delivery's.
struct ZVTransJobNotes
{
    ZVBackendAttempt const& attempt;
    ZVDeliveredJobNote const& delivered;
};

class ZVTransSubmission
{
public:
    // reporter, loginController and the notes are borrowed for the
    // submission's life; the attempt notes this run's server job and cancels
    // an earlier run's (a held job's note stays for the run that releases
    // it); the delivery is noted once the relay answered the end of a job
    // sent whole.
    // cupsJobId (0: not known) goes into a held job's release command.
    ZVTransSubmission(ZVCupsReporter const& reporter, ZVPipe_LoginDialogueIf& loginController,
                      ZVVOKJobPorts const& ports, ZVTransJobNotes notes, ZVServiceWaitTiming const& relayWait,
                      unsigned long cupsJobId);

    // Sends the print data of file (read to its end through its descriptor,
    // so nothing may have been read through the stream before; not closed)
    // for the job the login controller answered. Every end but Sent has
    // written its line and told the login controller ("Command_JobCancel",
    // ZVTransBackend.h); Sent is the caller's to tell.
    ZVTransJobEnd WriteJob(std::FILE* file, CFStringRef server, CFStringRef printer, ZVPipe_LoginAnswer const& login);

private:
    enum class UploadEnd
    {
        Complete,
        Cancelled,
        BufferFailed,
        ReadFailed,
    };

    // None once the server has started the job, else how the job ended.
    std::optional<ZVTransJobEnd> StartJob(ZVProtocol_VOK_Job& vok, CFStringRef printer, ZVPipe_LoginAnswer const& login,
                                          unsigned& vokJobId);
    // What the start's last attempt came to, once the relay took it.
    std::optional<ZVTransJobEnd> StartAnswered(ZVProtocol_VOK_Job const& vok, unsigned jobKey, unsigned result,
                                               unsigned retVal, zvCFRef<CFStringRef> message, unsigned vokJobId);
    void EndEarlierAttempt(ZVProtocol_VOK_Job& vok, std::string const& server, unsigned vokJobId);
    void SendJobDetails(ZVProtocol_VOK_Job& vok, unsigned vokJobId, ZVPipe_LoginAnswer const& login);
    UploadEnd Upload(std::FILE* file, ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned long& total);
    UploadEnd SendRead(ZVProtocol_VOK_Job& vok, unsigned vokJobId, char const* data, std::size_t count,
                       unsigned long& total);
    UploadEnd SendBuffer(ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned length, char const* data);
    ZVTransJobEnd FinishJob(ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned jobKey, UploadEnd end);
    ZVTransJobEnd EndOfUpload(unsigned jobKey, UploadEnd end);
    // after: appended to the error line (what became of the job).
    void Fail(unsigned jobKey, unsigned code, CFStringRef text, std::string_view after = {});
    // ". The job is held: release it with ..." for the held job's line.
    std::string HeldText() const;
    // The error line of a request that failed; `failure` says which, in
    // words, for a server that gives no message.
    void Report(unsigned result, unsigned retVal, CFStringRef& message, char const* failure);

    ZVCupsReporter const& m_reporter;
    ZVPipe_LoginDialogueIf& m_loginController;
    ZVBackendAttempt const& m_attempt;
    ZVDeliveredJobNote const& m_delivered;
    ZVVOKJobPorts m_ports;
    ZVServiceWaitTiming m_relayWait;
    unsigned long m_cupsJobId;
    unsigned m_lastFailure = 0; // the code of the last failed buffer or read
};

// The name that stands for this machine when its address towards the
// server cannot be found: a new string, or null.
CFStringRef zvCopyWorkstationName();
