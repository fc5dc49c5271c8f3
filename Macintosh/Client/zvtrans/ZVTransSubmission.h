#pragma once
// Submission of one job to its routing server through the relay: start
// job, job id to the login controller, release key, job information, the
// print data in buffers of at most kTransBufferSize bytes, end job. Error
// lines go to the CUPS status stream. The cancel code (gError) is read
// between buffers, and a cancel also ends a read of the print data that
// waits for its writer. Single-threaded; every step blocks.
#include "ZVBackendAttempt.h"
#include "ZVProtocol_VOK_Job.h"

#include <cstddef>
#include <cstdio>

class ZVCupsReporter;
class ZVPipe_LoginDialogueIf;
struct ZVPipe_LoginAnswer;

inline constexpr unsigned kTransBufferSize = 32768;
// How much of a regular file one read takes: whole requests' worth.
inline constexpr std::size_t kTransFileReadSize = 8 * kTransBufferSize;
// How often one buffer is sent while the server refuses it or the request
// does not get through to it.
inline constexpr int kTransBufferAttempts = 3;

enum class ZVTransJobEnd
{
    Sent,      // every byte reached the server and the job was ended
    Cancelled, // SIGTERM: the job was ended on the server with the cancel flag, or never started there
    Failed,    // the job could not start, or its data did not all arrive
};

class ZVTransSubmission
{
public:
    // All four are borrowed for the submission's life; attempt notes this
    // run's server job and cancels an earlier run's.
    ZVTransSubmission(ZVCupsReporter const& reporter, ZVPipe_LoginDialogueIf& loginController,
                      ZVVOKJobPorts const& ports, ZVBackendAttempt const& attempt);

    // Sends the print data of file (read to its end through its descriptor,
    // so nothing may have been read through the stream before; not closed) for the
    // job the login controller answered; Failed and Cancelled have already
    // told the login controller ("Command_JobCancel").
    ZVTransJobEnd WriteJob(std::FILE* file, CFStringRef server, CFStringRef printer, ZVPipe_LoginAnswer const& login);

private:
    enum class UploadEnd
    {
        Complete,
        Cancelled,
        BufferFailed,
        ReadFailed,
    };

    bool StartJob(ZVProtocol_VOK_Job& vok, CFStringRef server, CFStringRef printer, ZVPipe_LoginAnswer const& login,
                  unsigned& vokJobId);
    void EndEarlierAttempt(ZVProtocol_VOK_Job& vok, std::string const& server, unsigned vokJobId);
    void SendJobDetails(ZVProtocol_VOK_Job& vok, unsigned vokJobId, ZVPipe_LoginAnswer const& login);
    UploadEnd Upload(std::FILE* file, ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned long& total);
    UploadEnd SendRead(ZVProtocol_VOK_Job& vok, unsigned vokJobId, char const* data, std::size_t count,
                       unsigned long& total);
    UploadEnd SendBuffer(ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned length, char const* data);
    ZVTransJobEnd FinishJob(ZVProtocol_VOK_Job& vok, unsigned vokJobId, unsigned jobKey, UploadEnd end);
    void Fail(unsigned jobKey, unsigned code, CFStringRef text);
    // The error line of a request that failed; `failure` says which, in
    // words, for a server that gives no message.
    void Report(unsigned result, unsigned retVal, CFStringRef& message, char const* failure);

    ZVCupsReporter const& m_reporter;
    ZVPipe_LoginDialogueIf& m_loginController;
    ZVBackendAttempt const& m_attempt;
    ZVVOKJobPorts m_ports;
    unsigned m_lastFailure = 0; // the code of the last failed buffer or read
};

// The name that stands for this machine when its address towards the
// server cannot be found: a new string, or null.
CFStringRef zvCopyWorkstationName();
